/*
 * Turns a decay time and a frame interval into an exponential weight: feedback 1, 1 s and 1/60 s
 * give about 0.983, and sixty such frames leave 1/e.
 */
#include "Effects/FeedbackGain.h"

#include <algorithm>
#include <cmath>

namespace lumetra::FeedbackGain {

float history(double decayTime, double dt, double feedback) {
    double f = feedback > 0 && std::isfinite(feedback) ? std::min(feedback, 1.0) : 0.0;
    double t = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 1.0 / 60.0;
    double d = std::isfinite(decayTime) ? std::max(decayTime, 0.001) : 1.0;
    return float(std::clamp(f * std::exp(-t / d), 0.0, 1.0));
}

}  // namespace lumetra::FeedbackGain
