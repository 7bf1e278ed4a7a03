/*
 * Makes one adjusted copy of the whole picture and lets the person mask decide where it replaces
 * the original.
 */
#include "Styles/PersonDarkenStyle.h"

#include "Platform/Image/ImageFilters.h"
#include "Render/PersonMaskCompositing.h"
#include "Styles/PlainParameter.h"
#include "Styles/StyleSupport.h"

namespace lumetra {

std::vector<TunableParameter> PersonDarkenStyle::parameters() {
    return {
        plainParameter("amount", "Darken", {0, 1}, 0.42, amount),
        plainParameter("desaturate", "Desaturate", {0, 1}, 0.18, desaturate),
    };
}

Image PersonDarkenStyle::apply(const Image& image, const StyleContext& ctx) {
    if (!ctx.personMask || !StyleSupport::finite({amount, desaturate})) {
        return image;
    }
    // The values are saturation, brightness and contrast: the defaults give 0.82, -0.42 and 1.08.
    // The contrast stays at 1.08 even when both parameters are 0.
    Image darkened = ImageFilters::colorControls(image, {1 - desaturate, -amount, 1.08});
    return StyleSupport::finish(PersonMaskCompositing::blend(darkened, image, *ctx.personMask),
                                image);
}

}  // namespace lumetra
