#include "Styles/ParticleRecipe.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/StaticImages.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

// Dust and embers drift up and to the right, ash falls down and to the left.
const ParticleRecipe ParticleRecipe::floatingDust{
    {1, 0.88f, 0.62f, 0.035f}, 1.8, 8, 16, 0.2, 8, -0.67, CompositeMode::sourceOver};
const ParticleRecipe ParticleRecipe::cinematicDust{
    {1, 0.82f, 0.42f, 0.06f}, 2.8, 5, 11, 1.2, 11, -0.74, CompositeMode::screen};
const ParticleRecipe ParticleRecipe::ash{
    {0.05f, 0.05f, 0.06f, 0.055f}, 2.2, -12, -18, 0.35, 9, -0.62, CompositeMode::sourceOver};
const ParticleRecipe ParticleRecipe::embers{{1, 0.38f, 0.12f, 0.105f}, 2.4, 18, 34, 0.65, 18, -0.86,
                                            CompositeMode::screen};

Image ParticleRecipe::apply(const Image& picture, const StyleContext& ctx) const {
    double u = ctx.unitScale, t = ctx.time;
    if (!StyleSupport::finite({u, t}) || picture.isEmpty()) {
        return picture;
    }
    Rect e = picture.extent();
    Image field = StaticImages::noise()
                      .transformed(AffineTransform::scale(scale * u, scale * u)
                                       .then(AffineTransform::translation(velocityX * u * t,
                                                                          velocityY * u * t)))
                      .cropped(e)
                      .clampedToExtent();
    Image specks =
        ImageFilters::colorControls(field.gaussianBlurred(blur * u), {0, brightness, contrast})
            .cropped(e);
    Image tinted = Image::constantColor(color).cropped(e).blendedWithMask(
        StaticImages::clear().cropped(e), specks);
    return StyleSupport::finish(tinted.composited(blend, picture), picture);
}

}  // namespace lumetra
