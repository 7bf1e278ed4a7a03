/*
 * Lays an inverted copy of the picture over the original, with the beat envelope times intensity
 * as the copy's opacity. No state is kept between frames; below a tiny opacity the inversion is
 * skipped and the picture returned as it came.
 */
#include "Styles/BeatInvertKickStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/ImageExtensions.h"
#include "Styles/BeatHitEnvelope.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> BeatInvertKickStyle::parameters() {
    return {
        plainParameter("everyBeats", "Every Beats", {0.125, 8}, 1, everyBeats),
        plainParameter("duty", "Hold", {0.02, 0.7}, 0.16, duty),
        plainParameter("intensity", "Intensity", {0, 1}, 0.55, intensity),
        plainParameter("curve", "Decay Curve", {0.35, 5}, 2.0, curve),
    };
}

Image BeatInvertKickStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!StyleSupport::finite({intensity})) {
        return image;
    }
    // Half-way through the hold, a curve of 2 gives 0.25, so intensity 0.55 makes the opacity
    // 0.1375.
    double hit = BeatHitEnvelope::at(ctx, everyBeats, duty, curve) * intensity;
    if (!(hit > 0.001)) {
        return image;
    }
    Image inverted = lumetraApplyingAlpha(ImageFilters::colorInvert(image), hit);
    return StyleSupport::finish(inverted.composited(CompositeMode::sourceOver, image), image);
}

}  // namespace lumetra
