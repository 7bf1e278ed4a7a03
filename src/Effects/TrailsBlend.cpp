/*
 * Maps the blend parameter's number to a mode.
 */
#include "Effects/TrailsBlend.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

TrailsBlend trailsBlend(double parameter) {
    if (!(parameter > 0) || !std::isfinite(parameter)) {
        return TrailsBlend::mix;
    }
    // Capping first keeps the int conversion in range; 0.5 gives add, 1.5 gives screen.
    switch (int(std::round(std::min(parameter, 2.0)))) {
        case 1:
            return TrailsBlend::add;
        case 2:
            return TrailsBlend::screen;
        default:
            return TrailsBlend::mix;
    }
}

}  // namespace lumetra
