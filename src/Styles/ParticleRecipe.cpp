#include "Styles/ParticleRecipe.h"

#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageKernel.h"
#include "Render/StaticImages.h"
#include "Styles/StyleSupport.h"

#include <memory>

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

namespace {

// Steps 3 to 5 of the recipe in one pass: "CIColorControls" at saturation 0 of the blurred
// field (its straight luma, contrast about 0.5, brightness, clamped), the colour through
// "CIBlendWithMask" over clear by that speck mask's luminance (the premultiplied grey v × alpha),
// and the specks merged over the picture by source over or screen. The same values as the three
// filters in a row (the tests hold them equal), with two frame-sized passes fewer.
const ImageKernel& specksKernel() {
    static const std::shared_ptr<ImageKernel> kernel =
        ImageKernel::make("particleSpecks", R"(
vec4 particleSpecks(Sampler picture, Sampler field, vec4 color, float contrast, float brightness,
                    float screen) {
    vec2 p = destCoord();
    vec4 f = sampleImage(field, p);
    vec3 s = f.a > 0.0 ? f.rgb / f.a : vec3(0.0);
    float l = dot(s, vec3(0.2126, 0.7152, 0.0722));
    float v = clamp((l - 0.5) * contrast + 0.5 + brightness, 0.0, 1.0);
    vec4 speck = color * clamp(v * f.a, 0.0, 1.0);
    vec4 d = sampleImage(picture, p);
    return screen > 0.5 ? speck + d - speck * d : speck + d * (1.0 - speck.a);
}
)",
                          "ParticleRecipe", ImageKernel::Sampling::pixelCentres);
    return *kernel;
}

}  // namespace

Image ParticleRecipe::specksField(const Rect& extent, const StyleContext& ctx) const {
    double u = ctx.unitScale, t = ctx.time;
    Image field = StaticImages::noise()
                      .transformed(AffineTransform::scale(scale * u, scale * u)
                                       .then(AffineTransform::translation(velocityX * u * t,
                                                                          velocityY * u * t)))
                      .cropped(extent)
                      .clampedToExtent();
    return field.gaussianBlurred(blur * u);
}

Image ParticleRecipe::apply(const Image& picture, const StyleContext& ctx) const {
    if (!StyleSupport::finite({ctx.unitScale, ctx.time}) || picture.isEmpty()) {
        return picture;
    }
    Rect e = picture.extent();
    Image merged =
        specksKernel().apply(e,
                             {picture, specksField(e, ctx), color, float(contrast),
                              float(brightness), blend == CompositeMode::screen ? 1.0f : 0.0f},
                             [](int, const Rect& r) { return r; });
    return StyleSupport::finish(merged, picture);
}

Image ParticleRecipe::applyStepByStep(const Image& picture, const StyleContext& ctx) const {
    Rect e = picture.extent();
    Image specks =
        ImageFilters::colorControls(specksField(e, ctx), {0, brightness, contrast}).cropped(e);
    Image tinted = Image::constantColor(color).cropped(e).blendedWithMask(
        StaticImages::clear().cropped(e), specks);
    return StyleSupport::finish(tinted.composited(blend, picture), picture);
}

}  // namespace lumetra
