#include "Effects/StutterGate.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

StutterGate::Decision StutterGate::step(double p, double everyBeats, double holdBeats,
                                        bool transportHeld) {
    if (!std::isfinite(p)) {
        *this = {};
        return {};
    }
    const double interval = std::isfinite(everyBeats) ? std::max(everyBeats, 0.125) : 1;
    const double hold = !std::isfinite(holdBeats) ? 1
                        : holdBeats <= 0          ? 0
                                                  : std::min(holdBeats, interval);
    const double index = std::floor(p / interval);
    if (std::abs(index) >= 4611686018427387904.0) {  // 2^62
        *this = {};
        return {};
    }
    const long long i = (long long)index;
    if (transportHeld) {
        holdUntil.reset();
        lastPosition = p;
        return {};
    }
    if (lastPosition && lastIndex) {
        // Backwards by more than a sixteenth of a beat, or forwards by more than the hold: a
        // seek or a new tempo source, not the music moving on.
        if (p < *lastPosition - 0.0625 || p - *lastPosition > std::max(hold, 0.25)) {
            holdUntil.reset();
            lastIndex = i;
            lastPosition = p;
            return {};
        }
        if (*lastIndex >= i) {
            lastPosition = p;
            if (holdUntil && p < *holdUntil) {
                return {.capture = false, .hold = true};
            }
            holdUntil.reset();
            return {};
        }
    }
    lastIndex = i;
    lastPosition = p;
    const double end = interval * double(i) + hold;
    if (p < end) {
        holdUntil = end;
        return {.capture = true, .hold = true};
    }
    // Entered after its hold window: skipped.
    holdUntil.reset();
    return {};
}

}  // namespace lumetra
