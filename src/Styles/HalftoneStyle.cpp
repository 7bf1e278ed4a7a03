/*
 * Screens the picture into dots with a cell width resolved for the current output, then hands both
 * the result and the input to the shared finishing step.
 */
#include "Styles/HalftoneStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <algorithm>

namespace lumetra {

std::vector<TunableParameter> HalftoneStyle::parameters() {
    auto list = widthValue.parameters("width", "Dot Size", {2, 30}, "%.2f");
    list.push_back(plainParameter("sharpness", "Sharpness", {0, 1}, 0.48, sharpness));
    return list;
}

Image HalftoneStyle::apply(const Image& image, const StyleContext& ctx) {
    double width = widthValue.pixels(ctx.unitScale);
    if (!StyleSupport::finite({width, sharpness})) {
        return image;
    }
    // Cell widths below one pixel are raised to 1: at unit scale 0.1 the default 8 units give 0.8,
    // so 1 is used.
    Image dots = ImageFilters::dotScreen(image, StyleSupport::center(image.extent()), 0,
                                         std::max(width, 1.0), sharpness);
    return StyleSupport::finish(dots, image);
}

}  // namespace lumetra
