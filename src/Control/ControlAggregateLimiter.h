#pragma once

#include "Control/ControlRateLimiter.h"
#include "Platform/Runtime/MainQueue.h"

#include <cstdint>

namespace lumetra {

// The sliding one-second limit shared by every connection of a transport. Holds no lock: the
// connections that share it call it from one queue.
class ControlAggregateLimiter {
public:
    static constexpr std::int64_t limit = 400;

    // The clock is the main queue's monotonic one unless another is given.
    explicit ControlAggregateLimiter(MonotonicClock clock = {})
        : clock_(clock ? std::move(clock) : MainQueue::sharedClock()) {}

    bool tryAcquire(double now) { return window_.tryAcquire(now); }
    bool tryAcquire() { return tryAcquire(clock_()); }
    const MonotonicClock& clock() const { return clock_; }

private:
    MonotonicClock clock_;
    ControlSlidingWindow window_{limit};
};

}  // namespace lumetra
