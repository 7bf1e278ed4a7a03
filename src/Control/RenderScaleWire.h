/*
 * Translates between the render scale controller's modes and the numeric codes of the control
 * protocol, one function each way over the same four pairs, so a mode turned into its code and
 * back comes out unchanged.
 */
#pragma once

#include "Render/RenderScaleController.h"

#include <optional>

namespace lumetra {

// The render-scale parameter of the control protocol: 0 auto, 100 full, 75 three quarters,
// 50 half.
namespace RenderScaleWire {

inline std::optional<RenderScaleController::Mode> modeForCode(double code) {
    using Mode = RenderScaleController::Mode;
    if (code == 0) {
        return Mode::automatic;
    }
    if (code == 100) {
        return Mode::full;
    }
    if (code == 75) {
        return Mode::threeQuarters;
    }
    if (code == 50) {
        return Mode::half;
    }
    // The comparisons are exact: 75.5 or NaN ends here, and nothing is rounded to the nearest
    // mode.
    return std::nullopt;
}

inline double code(RenderScaleController::Mode mode) {
    using Mode = RenderScaleController::Mode;
    switch (mode) {
        case Mode::automatic:
            return 0;
        case Mode::full:
            return 100;
        case Mode::threeQuarters:
            return 75;
        case Mode::half:
            return 50;
    }
    return 0;
}

}  // namespace RenderScaleWire

}  // namespace lumetra
