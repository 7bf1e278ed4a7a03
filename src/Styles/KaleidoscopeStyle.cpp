/*
 * Folds pictures and masks through one static function, so both get the same wedges when their
 * extents and the count agree.
 */
#include "Styles/KaleidoscopeStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

#include <cmath>

namespace lumetra {

std::vector<TunableParameter> KaleidoscopeStyle::parameters() {
    return {plainParameter("count", "Slices", {2, 24}, 8, count, "%.0f")};
}

Image KaleidoscopeStyle::apply(const Image& image, const StyleContext&) {
    return kaleidoscoped(image, count, 0);
}

Image KaleidoscopeStyle::kaleidoscoped(const Image& image, double count, double angle) {
    // The upper limit keeps the conversion to int defined, since a double outside int's range has
    // no valid result. A count of 8.9 becomes 8.
    if (!StyleSupport::finite({count, angle}) || count < 1 || count > 1e6) {
        return image;
    }
    Image result = ImageFilters::kaleidoscope(image, int(std::trunc(count)),
                                              StyleSupport::center(image.extent()), angle);
    return StyleSupport::finish(result, image);
}

}  // namespace lumetra
