/*
 * Rescales smoothing weights tuned for one frame length to the real length of a frame, so that
 * motion settles at the same speed per second at different frame rates.
 */
#include "Render/FrameTime.h"

#include <algorithm>
#include <cmath>

namespace lumetra::FrameTime {

double sanitizedInterval(double dt) {
    if (!std::isfinite(dt)) {
        return 1.0 / 60.0;
    }
    if (dt <= 0) {
        return 0;
    }
    return std::min(dt, 0.25);
}

double emaAlpha(double alpha, double referenceInterval, double dt) {
    return emaAlphaForInterval(alpha, referenceInterval, sanitizedInterval(dt));
}

double emaAlphaForInterval(double alpha, double referenceInterval, double interval) {
    if (alpha <= 0) {
        return 0;
    }
    if (alpha >= 1) {
        return 1;
    }
    // Keeps log(1 - a) finite and nonzero, because tau divides by it.
    const double a = std::clamp(alpha, 0.000001, 0.999999999);
    const double d = std::log(1 - a);
    const double tau = -referenceInterval / d;
    // Alpha 0.5 gives 0.5 after one reference interval and 0.75 after two.
    return 1 - std::exp(-interval / tau);
}

double lerpFactor(double perFrame, double dt) {
    if (perFrame >= 1) {
        return 1;
    }
    if (perFrame <= 0) {
        return 0;
    }
    // perFrame 0.1 at 1/30 s: the exponent is 2, so the factor is 1 - 0.81 = 0.19.
    const double exponent = sanitizedInterval(dt) * 60;
    return 1 - std::pow(1 - perFrame, exponent);
}

}  // namespace lumetra::FrameTime
