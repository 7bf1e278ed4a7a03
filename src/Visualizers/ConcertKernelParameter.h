#pragma once

#include "Styles/TunableParameter.h"

#include <string>

namespace lumetra {

// One numeric input of a concert kernel look, in the kernel's argument order.
struct ConcertKernelParameter {
    // Unique within the look.
    std::string id;
    std::string title;
    ParameterRange range;
    // printf-style: "%.0f", "%.2f" or "%.3f".
    std::string format;
    double defaultValue = 0;
    // A length in pixels of a 1920-pixel-wide picture: it scales with the picture's width and
    // is offered as a PixelUnitValue.
    bool pixel = false;
};

}  // namespace lumetra
