#include "UI/Kit/PulseDotAnimation.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

double PulseDotAnimation::easeOut(double t) {
    if (!(t > 0)) {
        return 0;
    }
    if (t >= 1) {
        return 1;
    }
    // The control points are (0, 0) and (0.58, 1), so x(u) = 3(1-u)u² 0.58 + u³ and
    // y(u) = 3(1-u)u² + u³. x is increasing: find x(u) = t by bisection, then read y(u).
    constexpr double x2 = 0.58;
    const auto x = [](double u) { return 3 * (1 - u) * u * u * x2 + u * u * u; };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double middle = (low + high) / 2;
        (x(middle) < t ? low : high) = middle;
    }
    const double u = (low + high) / 2;
    return 3 * (1 - u) * u * u + u * u * u;
}

PulseDotAnimation::Halo PulseDotAnimation::halo(double elapsed, bool reduceMotion) {
    if (reduceMotion || !std::isfinite(elapsed)) {
        return {};
    }
    const double progress = easeOut(std::fmod(std::max(elapsed, 0.0), period) / period);
    return {1 + (grownScale - 1) * progress, 1 - progress};
}

}  // namespace lumetra
