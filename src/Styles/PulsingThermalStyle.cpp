/*
 * Colours the picture with the thermal filter, then adjusts that by the beat pulse, falling back
 * one stage whenever a filter returns an empty image.
 */
#include "Styles/PulsingThermalStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

Image PulsingThermalStyle::apply(const Image& image, const StyleContext& ctx) {
    Image thermal = ImageFilters::thermal(image);
    if (thermal.isEmpty()) {
        return image;
    }
    double b = ctx.beatPulse();
    // On the beat b is 0 and the values are 1, 0 and 1; half-way between beats b is 1 and they are
    // 1, 0.25 and 1.18.
    Image pulsed = ImageFilters::colorControls(thermal, {1, 0.25 * b, 1 + 0.18 * b});
    return StyleSupport::finish(pulsed.isEmpty() ? thermal : pulsed, image);
}

}  // namespace lumetra
