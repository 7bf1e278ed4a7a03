/*
 * Brightens, saturates and tints the picture on each hit. The envelope's hit strength feeds both
 * the colour controls and the warmth matrix, which run one after the other, so all the changes
 * fade together. Both are neutral for colour at strength 0.
 */
#include "Styles/BeatColorStrikeStyle.h"

#include "Styles/BeatHitEnvelope.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

std::vector<TunableParameter> BeatColorStrikeStyle::parameters() {
    return {
        plainParameter("everyBeats", "Every Beats", {0.125, 8}, 1, everyBeats),
        plainParameter("duty", "Hold", {0.02, 0.7}, 0.18, duty),
        plainParameter("exposure", "Exposure", {0, 1.2}, 0.35, exposure),
        plainParameter("contrast", "Contrast", {0, 1.5}, 0.55, contrast),
        plainParameter("warmth", "Warmth", {-1, 1}, 0.45, warmth),
        plainParameter("curve", "Decay Curve", {0.35, 5}, 2.0, curve),
    };
}

// Exposure goes into the brightness slot. A full hit with the defaults gives saturation 1.25,
// brightness 0.35 and contrast 1.55.
ColorControls BeatColorStrikeStyle::strikeControls(double e) const {
    return {1 + 0.25 * e, e * exposure, 1 + e * contrast};
}

ColorMatrix BeatColorStrikeStyle::warmthMatrix(double e) const {
    ColorMatrix m;
    m.r = {float(1 + 0.25 * e * std::max(warmth, 0.0)), 0, 0, 0};
    m.g = {0, float(1 + 0.08 * e * std::abs(warmth)), 0, 0};
    m.b = {0, 0, float(1 + 0.25 * e * std::max(-warmth, 0.0)), 0};
    return m;
}

Image BeatColorStrikeStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!StyleSupport::finite({exposure, contrast, warmth})) {
        return image;
    }
    double hit = BeatHitEnvelope::at(ctx, everyBeats, duty, curve);
    if (!(hit > 0.001)) {
        return image;
    }
    Image struck = ImageFilters::colorControls(image, strikeControls(hit));
    return StyleSupport::finish(struck.colorMatrixed(warmthMatrix(hit)), image);
}

}  // namespace lumetra
