#pragma once

#include "Platform/Image/Color.h"

#include <array>

namespace lumetra {

// The application's dark stage palette, in sRGB. The UI turns these into its toolkit's colours.
namespace Theme {

// The window and panel backgrounds.
inline constexpr Color bg{0.05f, 0.05f, 0.07f, 1};
// The top of the main window's background gradient.
inline constexpr Color bgGradientTop{0.07f, 0.05f, 0.10f, 1};
inline constexpr Color surface{0.10f, 0.10f, 0.12f, 1};
inline constexpr Color surfaceHi{0.14f, 0.14f, 0.17f, 1};
inline constexpr Color border{1, 1, 1, 0.08f};
inline constexpr Color borderStrong{1, 1, 1, 0.16f};

inline constexpr Color text{1, 1, 1, 1};
inline constexpr Color textDim{1, 1, 1, 0.55f};
inline constexpr Color textFaint{1, 1, 1, 0.48f};
inline constexpr Color textDisabled{1, 1, 1, 0.30f};

inline constexpr Color brandBlue{0.04f, 0.71f, 1.00f, 1};
inline constexpr Color brandPurple{0.43f, 0.23f, 0.91f, 1};
inline constexpr Color brandMagenta{0.89f, 0.24f, 0.85f, 1};
// Evenly spaced stops, from the leading to the trailing edge.
inline constexpr std::array<Color, 3> brandGradient{brandBlue, brandPurple, brandMagenta};

// The tint of both windows.
inline constexpr Color accent = brandMagenta;
inline constexpr Color accentSoft{0.89f, 0.24f, 0.85f, 0.18f};

inline constexpr Color live{0.18f, 0.97f, 0.55f, 1};
inline constexpr Color warn{1.00f, 0.62f, 0.18f, 1};
inline constexpr Color danger{1.00f, 0.27f, 0.31f, 1};
// Text and icons on an accent or live fill.
inline constexpr Color onAccent{0.03f, 0.03f, 0.05f, 1};
inline constexpr Color onLive{0.03f, 0.03f, 0.05f, 1};

}  // namespace Theme

}  // namespace lumetra
