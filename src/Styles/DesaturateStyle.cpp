/*
 * Sets saturation, brightness and contrast in a single filter pass. The context is ignored, so the
 * result depends on the picture and the three fields alone.
 */
#include "Styles/DesaturateStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <algorithm>

namespace lumetra {

std::vector<TunableParameter> DesaturateStyle::parameters() {
    return {
        plainParameter("amount", "Amount", {0, 1}, 1.0, amount),
        plainParameter("contrast", "Contrast", {0, 2}, 1.0, contrast),
        plainParameter("brightness", "Brightness", {-0.5, 0.5}, 0, brightness),
    };
}

Image DesaturateStyle::apply(const Image& image, const StyleContext&) {
    if (!StyleSupport::finite({amount, contrast, brightness})) {
        return image;
    }
    // An amount above 1 takes all colour out, never turns it negative.
    ColorControls controls{std::max(1 - amount, 0.0), brightness, contrast};
    return StyleSupport::finish(ImageFilters::colorControls(image, controls), image);
}

}  // namespace lumetra
