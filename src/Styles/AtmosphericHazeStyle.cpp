/*
 * Drifts a noise image with the frame's time, crops it to the picture, blurs and flattens it, then
 * tints it and screens it over the picture.
 */
#include "Styles/AtmosphericHazeStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/StaticImages.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

Image AtmosphericHazeStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!StyleSupport::finite({ctx.time, ctx.unitScale}) || image.isEmpty()) {
        return image;
    }
    Rect e = image.extent();
    // Not clamped: the veil thins toward the edges once blurred.
    Image field =
        StaticImages::noise().transformed(StyleSupport::noiseDrift(7, ctx.time)).cropped(e);
    // Saturation 0 makes the noise grey, and contrast 0.42 flattens it.
    Image veil =
        ImageFilters::colorControls(field.gaussianBlurred(34 * ctx.unitScale), {0, 0.08, 0.42});
    ColorMatrix tint;
    // The rows weigh the input channels: a grey of v gives 0.66v in red and green but 0.75v in
    // blue, hence the cast. Alpha falls to 6 %.
    tint.r = {0.22f, 0.22f, 0.22f, 0};
    tint.g = {0.22f, 0.22f, 0.22f, 0};
    tint.b = {0.25f, 0.25f, 0.25f, 0};
    tint.a = {0, 0, 0, 0.06f};
    Image hazed = veil.colorMatrixed(tint).composited(CompositeMode::screen, image);
    return StyleSupport::finish(hazed, image);
}

}  // namespace lumetra
