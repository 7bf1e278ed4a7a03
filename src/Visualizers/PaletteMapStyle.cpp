/*
 * Grades the image over its own extent, then hands both result and original to
 * StyleSupport::finish.
 */
#include "Visualizers/PaletteMapStyle.h"

#include "Styles/StyleSupport.h"

namespace lumetra {

PaletteMapStyle::PaletteMapStyle() {
    ConcertPalettes::installWarmUpStep();
}

Image PaletteMapStyle::apply(const Image& image, const StyleContext&) {
    return StyleSupport::finish(grade.apply(image, image.extent()), image);
}

}  // namespace lumetra
