#include "Control/Transports/BusyPortRetry.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace lumetra {

BusyPortRetry::BusyPortRetry(std::shared_ptr<MainQueue> queue, Bind bind,
                             std::function<void()> onChange)
    : queue_(std::move(queue)), bind_(std::move(bind)), onChange_(std::move(onChange)) {
    attempt();
}

void BusyPortRetry::attempt() {
    // Still waiting while the bind runs: a listener that reports its failure from inside it
    // reads this state.
    auto bound = bind_();
    const bool wasWaiting = std::exchange(waiting_, false);
    if (bound) {
        failure_.reset();
    } else if (bound.error().posixCode == EADDRINUSE && retries_ < retryLimit) {
        failure_.reset();
        waiting_ = true;
        // The timer is this object's: it goes, and its task with it, when the object does.
        timer_ = queue_->scheduleOnce(delay_, [this] {
            ++retries_;
            attempt();
        });
        delay_ = std::min(delay_ * 2, longestDelay);
    } else {
        failure_ = bound.error();
    }
    if (wasWaiting && !waiting_ && onChange_) {
        onChange_();
    }
}

}  // namespace lumetra
