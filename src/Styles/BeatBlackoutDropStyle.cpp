/*
 * Darkens, greys and flattens the picture on each hit. The beat envelope times depth gives one
 * strength, from which dropControls() derives all three colour changes; between hits the picture
 * is returned as it came.
 */
#include "Styles/BeatBlackoutDropStyle.h"

#include "Styles/BeatHitEnvelope.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <algorithm>

namespace lumetra {

std::vector<TunableParameter> BeatBlackoutDropStyle::parameters() {
    return {
        plainParameter("everyBeats", "Every Beats", {0.125, 8}, 1, everyBeats),
        plainParameter("duty", "Hold", {0.02, 0.7}, 0.12, duty),
        plainParameter("depth", "Depth", {0, 1}, 0.62, depth),
        plainParameter("desaturate", "Desaturate", {0, 1}, 0.45, desaturate),
        plainParameter("curve", "Decay Curve", {0.35, 5}, 2.5, curve),
    };
}

// With the defaults a full hit has s = 0.62: saturation 0.721, brightness -0.434 and contrast
// about 0.74.
ColorControls BeatBlackoutDropStyle::dropControls(double s) const {
    return {std::max(1 - s * desaturate, 0.0), -0.7 * s, std::max(1 - 0.42 * s, 0.15)};
}

Image BeatBlackoutDropStyle::apply(const Image& image, const StyleContext& ctx) {
    // The timing values are left out because the envelope checks them itself and returns 0.
    if (!StyleSupport::finite({depth, desaturate})) {
        return image;
    }
    double s = BeatHitEnvelope::at(ctx, everyBeats, duty, curve) * depth;
    // Negated so that a NaN strength also leaves the picture alone.
    if (!(s > 0.001)) {
        return image;
    }
    return StyleSupport::finish(ImageFilters::colorControls(image, dropControls(s)), image);
}

}  // namespace lumetra
