#include "Concurrency/VisionCadenceGate.h"

namespace lumetra {

VisionCadenceGate::VisionCadenceGate(double minInterval, MonotonicClock clock)
    : minInterval_(minInterval), clock_(std::move(clock)) {}

bool VisionCadenceGate::tryStart(std::optional<std::uint64_t> version) {
    std::lock_guard guard(lock_);
    if (version && lastVersion_ == version) {
        return false;
    }
    double now = clock_();
    // A hair of slack, so that a start exactly one interval later is not refused by rounding.
    if (lastStart_ && now - *lastStart_ < minInterval_ - 1e-9) {
        return false;
    }
    lastStart_ = now;
    if (version) {
        lastVersion_ = version;
    }
    return true;
}

}  // namespace lumetra
