/*
 * Admits or refuses control commands by counting those accepted in the last second. The limiter
 * supplies the limit and the clock, and the window keeps the times.
 */
#include "Control/ControlRateLimiter.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace lumetra {

ControlSlidingWindow::ControlSlidingWindow(std::int64_t limit)
    : times_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

bool ControlSlidingWindow::tryAcquire(double now) {
    const double cutoff = now - 1.0;
    // Times enter in clock order, so expiry can stop at the first one still inside the window.
    while (count_ > 0 && times_[head_] < cutoff) {
        head_ = (head_ + 1) % times_.size();
        --count_;
    }
    // With a limit of 0 this returns before the modulo below could divide by zero.
    if (count_ >= times_.size()) {
        return false;
    }
    times_[(head_ + count_) % times_.size()] = now;
    ++count_;
    return true;
}

ControlRateLimiter::ControlRateLimiter(std::int64_t sustained, std::int64_t burst,
                                       MonotonicClock clock)
    : clock_(clock ? std::move(clock) : MainQueue::sharedClock()),
      sustainedLimit_(sustained),
      burstLimit_(burst),
      window_(std::min(sustained, burst)) {}

}  // namespace lumetra
