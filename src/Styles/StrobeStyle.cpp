/*
 * Adds a white flash to the picture during the first part of a beat interval. level() turns the
 * interval's phase into a strength, and apply() composites white at that strength, or returns the
 * picture untouched when there is no flash.
 */
#include "Styles/StrobeStyle.h"

#include "Render/StaticImages.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <algorithm>

namespace lumetra {

std::vector<TunableParameter> StrobeStyle::parameters() {
    return {
        plainParameter("beatsPerStrobe", "Beats / Strobe", {0.125, 4}, 0.5, beatsPerStrobe),
        plainParameter("duty", "Duty", {0.02, 0.6}, 0.1, duty),
        plainParameter("intensity", "Intensity", {0, 1}, 0.62, intensity),
    };
}

double StrobeStyle::level(const StyleContext& ctx) const {
    if (!StyleSupport::finite({beatsPerStrobe, duty, intensity})) {
        return 0;
    }
    // The floor keeps the interval length positive even when the setter has stored 0 or less.
    auto interval = ctx.beatInterval(std::max(beatsPerStrobe, 0.05));
    // Written as a negation so that a phase that is not a number also gives no flash.
    if (!interval || !(interval->phase < duty)) {
        return 0;
    }
    // With duty 0.1 and intensity 0.62, phase 0 gives 0.62 and phase 0.05 gives (1 - 0.5) * 0.62 =
    // 0.31.
    return (1 - interval->phase / duty) * intensity;
}

Image StrobeStyle::apply(const Image& image, const StyleContext& ctx) {
    double flash = level(ctx);
    if (!(flash > 0)) {
        return image;
    }
    Rect e = image.extent();
    Image white = StaticImages::white().cropped(e).colorMatrixed(
        ColorMatrix::alphaScale(float(std::min(flash, 1.0))));
    Image sum = white.composited(CompositeMode::addition, image);
    // The sum is limited before finish() because the limited image has infinite extent and needs
    // the crop.
    return StyleSupport::finish(StyleSupport::limitedToOne(sum), image);
}

}  // namespace lumetra
