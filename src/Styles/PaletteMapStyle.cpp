/*
 * Grades the picture over its own extent; make() installs the palettes' warm-up step before
 * building the style, which direct construction does not do.
 */
#include "Styles/PaletteMapStyle.h"

#include "Styles/StyleSupport.h"

namespace lumetra {

std::shared_ptr<PaletteMapStyle> PaletteMapStyle::make() {
    ConcertPalettes::installWarmUpStep();
    return std::make_shared<PaletteMapStyle>();
}

Image PaletteMapStyle::apply(const Image& image, const StyleContext&) {
    return StyleSupport::finish(grade.apply(image, image.extent()), image);
}

}  // namespace lumetra
