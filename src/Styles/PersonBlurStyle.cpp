/*
 * Blurs the whole picture once, then mixes the blurred copy with the original through the person
 * mask, weighted by the intensity.
 */
#include "Styles/PersonBlurStyle.h"

#include "Render/PersonMaskCompositing.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> PersonBlurStyle::parameters() {
    auto list = radiusValue.parameters("radius", "Blur Radius", {1, 80}, "%.2f");
    list.push_back(plainParameter("intensity", "Intensity", {0, 1}, 0.85, intensity));
    return list;
}

Image PersonBlurStyle::apply(const Image& image, const StyleContext& ctx) {
    double radius = radiusValue.pixels(ctx.unitScale);
    if (!ctx.personMask || !StyleSupport::finite({radius, intensity})) {
        return image;
    }
    // Clamping first extends the edge pixels outward, so the blur does not pull transparency in at
    // the borders; the crop then restores the original extent.
    Image blurred = image.clampedToExtent().gaussianBlurred(radius).cropped(image.extent());
    // Scales the mask's colour channels: a mask value of 0.8 at intensity 0.85 weighs 0.68.
    ColorMatrix weight;
    weight.r = {float(intensity), 0, 0, 0};
    weight.g = {0, float(intensity), 0, 0};
    weight.b = {0, 0, float(intensity), 0};
    Image mask = ctx.personMask->colorMatrixed(weight);
    return StyleSupport::finish(PersonMaskCompositing::blend(blurred, image, mask), image);
}

}  // namespace lumetra
