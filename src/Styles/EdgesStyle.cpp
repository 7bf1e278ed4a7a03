/*
 * Replaces the picture with the output of the edge filter at the chosen intensity, ignoring the
 * context; an intensity that is not finite returns the picture unchanged.
 */
#include "Styles/EdgesStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> EdgesStyle::parameters() {
    return {plainParameter("intensity", "Intensity", {0, 20}, 4.5, intensity)};
}

Image EdgesStyle::apply(const Image& image, const StyleContext&) {
    if (!StyleSupport::finite({intensity})) {
        return image;
    }
    return StyleSupport::finish(ImageFilters::edges(image, intensity), image);
}

}  // namespace lumetra
