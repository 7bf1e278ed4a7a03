#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumetra {

// The one colour-bar picture of the system, which the outputs show in place of the program
// while a stage is set up: seven bars over the upper two thirds, an eight-step grey ramp below
// and a white cross through the centre. Each piece is cropped to its rectangle, so a pixel
// belongs to it when its centre lies inside.
namespace TestPattern {

// Grey, yellow, cyan, green, magenta, red and blue at 75 %, left to right; opaque.
const std::array<Color, 7>& barColors();

// The pattern over (0, 0, width, height); empty for a width or height of 0.
Image image(Size size);

// The pattern rendered at a size into 8-bit RGBA rows top-down; empty without a GPU device or
// for an empty size. Main thread.
std::vector<std::uint8_t> pixels(Size size);

// Side of the copy the output window's view stretches.
inline constexpr Size viewSize{1920, 1080};

// The view's copy, viewSize rendered once per process into 8-bit RGBA rows top-down; empty
// without a GPU device. Main thread.
const std::vector<std::uint8_t>& viewPixels();

}  // namespace TestPattern

}  // namespace lumetra
