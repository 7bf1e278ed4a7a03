/*
 * Lays a faint sepia wash over the picture, then blends drifting noise onto it in soft light. The
 * noise moves with the frame's time alone, so the same time gives the same grain.
 */
#include "Styles/FilmGrainStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/ImageExtensions.h"
#include "Render/StaticImages.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

Image FilmGrainStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!StyleSupport::finite({ctx.time, sepiaAlpha, grainAlpha}) || image.isEmpty()) {
        return image;
    }
    Rect e = image.extent();
    // The sepia copy is faded by its alpha first, so the picture shows through it.
    Image wash = ImageFilters::sepiaTone(image, 0.08)
                     .colorMatrixed(ColorMatrix::alphaScale(float(sepiaAlpha)));
    Image base = wash.composited(CompositeMode::sourceOver, image).cropped(e);
    Image field =
        StaticImages::noise().transformed(StyleSupport::noiseDrift(48, ctx.time)).cropped(e);
    ColorMatrix grey;
    // Each row sums the three channels. The noise has saturation 0 by then, so a grey of 0.2
    // becomes 0.6, while the last row sets the grain's opacity.
    grey.r = {1, 1, 1, 0};
    grey.g = {1, 1, 1, 0};
    grey.b = {1, 1, 1, 0};
    grey.a = {0, 0, 0, float(grainAlpha)};
    Image grain = ImageFilters::colorControls(field, {0, -0.02, 0.9}).colorMatrixed(grey);
    // The blend takes the washed picture as its backdrop, so the grain acts on the sepia too.
    return StyleSupport::finish(grain.composited(CompositeMode::softLight, base), image);
}

}  // namespace lumetra
