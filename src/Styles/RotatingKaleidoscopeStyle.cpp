/*
 * Draws the shared kaleidoscope at an angle computed afresh from each frame's time, with slice
 * count and speed as parameters.
 */
#include "Styles/RotatingKaleidoscopeStyle.h"

#include "Styles/KaleidoscopeStyle.h"
#include "Styles/PlainParameter.h"

namespace lumetra {

std::vector<TunableParameter> RotatingKaleidoscopeStyle::parameters() {
    return {
        plainParameter("count", "Slices", {2, 24}, 8, count, "%.0f"),
        plainParameter("rotationSpeed", "Rotation", {0, 2}, 0.3, rotationSpeed),
    };
}

Image RotatingKaleidoscopeStyle::apply(const Image& image, const StyleContext& ctx) {
    // At 10 s and speed 0.3 the angle is 3 radians; no angle is stored, so a mask given the same
    // context turns with the picture.
    return KaleidoscopeStyle::kaleidoscoped(image, count, ctx.time * rotationSpeed);
}

}  // namespace lumetra
