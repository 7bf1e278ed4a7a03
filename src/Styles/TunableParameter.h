#pragma once

#include <algorithm>
#include <functional>
#include <string>

namespace lumetra {

// A closed range of doubles. Callers clamp into it; setters never do.
struct ParameterRange {
    double lowerBound = 0;
    double upperBound = 1;

    // Lower bound first, then the upper one.
    double clamp(double value) const { return std::min(upperBound, std::max(lowerBound, value)); }

    bool operator==(const ParameterRange&) const = default;
};

// One adjustable value of a look. `get` and `set` refer to their look (or its PixelUnitValue)
// without owning it: use a parameter only while its look lives. `set` stores what it is given
// without clamping. Main thread.
struct TunableParameter {
    std::string id;
    std::string title;
    ParameterRange range;
    // printf-style format for one double, "%.2f".
    std::string format;
    double originalDefault = 0;
    std::function<double()> get;
    std::function<void(double)> set;
    bool isVisibleInLibrary = true;
};

}  // namespace lumetra
