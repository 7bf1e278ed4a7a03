/*
 * Reduces the picture's colours to a number of levels that is passed on without rounding here; a
 * value that is not finite returns the picture unchanged.
 */
#include "Styles/PosterizeStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> PosterizeStyle::parameters() {
    return {plainParameter("levels", "Levels", {2, 12}, 6, levels, "%.0f")};
}

Image PosterizeStyle::apply(const Image& image, const StyleContext&) {
    if (!StyleSupport::finite({levels})) {
        return image;
    }
    return StyleSupport::finish(ImageFilters::colorPosterize(image, levels), image);
}

}  // namespace lumetra
