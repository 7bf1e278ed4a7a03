#pragma once

// The concert palette grade of one pixel in double precision, to hold the GPU grade against.

#include "Visualizers/ConcertPalettes.h"

#include <array>

namespace lumetra::testing {

using GradePixel = std::array<double, 4>;  // premultiplied
// Shadow, mid, highlight, accent.
using PaletteColours = std::array<ConcertPalette::RGB, 4>;

PaletteColours paletteColours(std::size_t index);

GradePixel paletteGradeReference(const GradePixel& c, const PaletteColours& colours, double amount,
                                 double contrast, double brightness);

}  // namespace lumetra::testing
