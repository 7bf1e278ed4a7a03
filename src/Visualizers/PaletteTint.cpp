/*
 * Offers the tint's four numbers as parameters and runs a layer through the concert palettes with
 * them.
 */
#include "Visualizers/PaletteTint.h"

#include "Styles/TunableParameterList.h"
#include "Visualizers/ConcertPalettes.h"

#include <algorithm>

namespace lumetra {

std::vector<TunableParameter> PaletteTint::parameters(const PaletteTint& d) {
    // Converted to double before subtracting, because an unsigned size of 0 would wrap; twelve
    // palettes give 11, none gives 0.
    double lastPalette = std::max(double(ConcertPalettes::all().size()) - 1, 0.0);
    return TunableParameterList()
        .value("paletteIndex", "Palette 0-11", {0, lastPalette}, d.index, "%.0f", index)
        .value("paletteMorph", "Morph To Next", {0, 1}, d.morph, "%.2f", morph)
        .value("paletteAmount", "Color Amount", {0, 1.5}, d.amount, "%.2f", amount)
        .value("paletteContrast", "Palette Contrast", {0.4, 2.5}, d.contrast, "%.2f", contrast)
        .take();
}

std::optional<Image> PaletteTint::apply(std::optional<Image> layer, const Rect& extent) const {
    // Written as a negation so that an amount that is not a number also returns the layer
    // untouched.
    if (!layer || !(amount > 0.001)) {
        return layer;
    }
    return ConcertPalettes::apply(*layer, extent, index, morph, amount, contrast, 1)
        .cropped(extent);
}

}  // namespace lumetra
