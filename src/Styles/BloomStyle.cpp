/*
 * Adds a glow to the picture through the bloom filter, with a radius that follows the context's
 * unit scale and an intensity used as it is. It does not depend on the beat or the time.
 */
#include "Styles/BloomStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> BloomStyle::parameters() {
    // The radius value's own parameters open the list.
    auto list = radiusValue.parameters("radius", "Radius", {0, 60}, "%.2f");
    list.push_back(plainParameter("intensity", "Intensity", {0, 3}, 1.0, intensity));
    return list;
}

Image BloomStyle::apply(const Image& image, const StyleContext& ctx) {
    double radius = radiusValue.pixels(ctx.unitScale);
    if (!StyleSupport::finite({radius, intensity})) {
        return image;
    }
    return StyleSupport::finish(ImageFilters::bloom(image, radius, intensity), image);
}

}  // namespace lumetra
