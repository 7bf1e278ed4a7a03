#pragma once

#include <optional>

namespace lumetra {

// The height a sheet takes in its host window: the preferred height where it fits with 20 px to
// spare, never less than the minimum.
struct SheetSizing {
    // hostContentHeight: the host window's content height, none without a window.
    static double height(double preferred, double min, std::optional<double> hostContentHeight);
};

}  // namespace lumetra
