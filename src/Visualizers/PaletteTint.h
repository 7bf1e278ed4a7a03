#pragma once

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Styles/TunableParameter.h"

#include <optional>
#include <vector>

namespace lumetra {

// The concert palette tint that a compute visualizer lays over its own layer: the four numbers
// and their parameters "paletteIndex", "paletteMorph", "paletteAmount" and "paletteContrast",
// brightness 1. Main thread.
struct PaletteTint {
    double index = 0;
    double morph = 0;
    double amount = 0.6;
    double contrast = 1.08;

    // The four parameters over these fields, with the given built-in defaults; the index runs
    // to the last palette.
    std::vector<TunableParameter> parameters(const PaletteTint& originalDefaults);
    // The layer tinted and cropped to the extent when the amount is above 0.001; the layer
    // itself otherwise, or when the palette grade gives nothing.
    std::optional<Image> apply(std::optional<Image> layer, const Rect& extent) const;
};

}  // namespace lumetra
