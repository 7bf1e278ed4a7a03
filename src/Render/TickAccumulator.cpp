#include "Render/TickAccumulator.h"

#include "Render/FrameTime.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

int TickAccumulator::advance(double dt) {
    const double x = FrameTime::sanitizedInterval(dt) + pending;
    // The addend keeps an interval of a whole number of steps that falls a hair short in floating
    // point (1/60 s for steps of 1/60 s) from losing a step.
    const double steps = std::floor(x / tickSeconds + 0.000000001);
    if (steps > maxTicksPerFrame) {
        pending = 0;
        return maxTicksPerFrame;
    }
    const int n = static_cast<int>(steps);
    pending = std::max(0.0, x - tickSeconds * n);
    return n;
}

}  // namespace lumetra
