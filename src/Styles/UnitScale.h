#pragma once

#include <cmath>

namespace lumetra {

// Resolution-independent sizes are given in units: one unit is one pixel of a frame this wide.
inline constexpr double unitReferenceWidth = 1920.0;

// Frame width / 1920 when the width is greater than zero and finite, else 1.
inline double unitScale(double frameWidth) {
    if (!(frameWidth > 0) || !std::isfinite(frameWidth)) {
        return 1.0;
    }
    return frameWidth / unitReferenceWidth;
}

}  // namespace lumetra
