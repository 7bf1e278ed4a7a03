#pragma once

#include "Platform/Runtime/Clocks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra {

// The times of the acquisitions accepted within the last second, oldest first, in a ring made
// once for the limit: acquiring allocates nothing. Times are monotonic seconds.
class ControlSlidingWindow {
public:
    explicit ControlSlidingWindow(std::int64_t limit);

    // Forgets the times earlier than now − 1 s (one exactly at the cutoff stays), then accepts
    // and records now when fewer than the limit remain. A refusal records nothing.
    bool tryAcquire(double now);
    std::size_t count() const { return count_; }

private:
    std::vector<double> times_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// A sliding one-second limit for one connection or sender lane. Sustained and burst limits are
// compared with the same one-second count, so the smaller decides. Holds no lock: each
// transport calls its limiters from one queue.
class ControlRateLimiter {
public:
    // The clock is the main queue's monotonic one unless another is given.
    ControlRateLimiter(std::int64_t sustained, std::int64_t burst, MonotonicClock clock = {});

    bool tryAcquire(double now) { return window_.tryAcquire(now); }
    bool tryAcquire() { return tryAcquire(clock_()); }

    std::int64_t sustainedLimit() const { return sustainedLimit_; }
    std::int64_t burstLimit() const { return burstLimit_; }
    const MonotonicClock& clock() const { return clock_; }

private:
    MonotonicClock clock_;
    std::int64_t sustainedLimit_;
    std::int64_t burstLimit_;
    ControlSlidingWindow window_;
};

}  // namespace lumetra
