#pragma once

#include "Platform/Image/Color.h"

namespace lumetra {

// The application's dark stage palette, in sRGB. The UI turns these into its toolkit's colours.
namespace Theme {

// The window and panel backgrounds.
inline constexpr Color bg{0.05f, 0.05f, 0.07f, 1};
// The top of the main window's background gradient.
inline constexpr Color bgGradientTop{0.07f, 0.05f, 0.10f, 1};
inline constexpr Color brandMagenta{0.89f, 0.24f, 0.85f, 1};
// The tint of both windows.
inline constexpr Color accent = brandMagenta;

}  // namespace Theme

}  // namespace lumetra
