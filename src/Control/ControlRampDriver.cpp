/*
 * Moves values along timed curves, all driven by one repeating timer. Each tick passes the clock's
 * time to advance, which computes every value afresh, hands it to the apply callback, drops ended
 * glides and then reports the step. Adding a glide does not start the timer; that is a separate
 * call.
 */
#include "Control/ControlRampDriver.h"

#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace lumetra {

ControlRampDriver::ControlRampDriver(MainQueue& queue, MonotonicClock now)
    : queue_(queue), now_(std::move(now)) {}

void ControlRampDriver::add(std::string path, Active ramp) {
    active_.insert_or_assign(std::move(path), ramp);
}

void ControlRampDriver::remove(std::string_view path) {
    if (auto found = active_.find(path); found != active_.end()) {
        active_.erase(found);
    }
    stopTickerIfIdle();
}

void ControlRampDriver::startTickerIfNeeded() {
    if (ticker_.isActive()) {
        return;
    }
    // The handle goes with the driver and cancels the timer, so the task never outlives it.
    ticker_ = queue_.scheduleRepeating(tickSeconds, [this] { advance(now_()); });
}

void ControlRampDriver::stopTickerIfIdle() {
    if (active_.empty()) {
        ticker_.cancel();
    }
}

void ControlRampDriver::cancelAll() {
    active_.clear();
    ticker_.cancel();
}

// Expects u within 0 and 1. At 0.5, easeIn gives 0.25 and easeOut 0.75; easeInOut gives 0.125 at
// 0.25 and 0.875 at 0.75, its halves meeting at 0.5.
double ControlRampDriver::eased(ControlRamp::Curve curve, double u) {
    switch (curve) {
        case ControlRamp::Curve::linear:
            return u;
        case ControlRamp::Curve::easeIn:
            return u * u;
        case ControlRamp::Curve::easeOut:
            return 1 - (1 - u) * (1 - u);
        case ControlRamp::Curve::easeInOut:
            return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) / 2;
    }
    return u;
}

void ControlRampDriver::advance(double t) {
    if (active_.empty()) {
        return;
    }
    stepped_.clear();
    finished_.clear();
    // The map is ascending, so both lists come out sorted.
    for (auto it = active_.begin(); it != active_.end();) {
        const Active& ramp = it->second;
        const double elapsed = t - ramp.startedAt;
        // The floor keeps a zero duration from dividing by zero.
        const double duration = std::max(double(ramp.ramp.durationMs) / 1000.0, 0.0001);
        const bool done = elapsed >= duration;
        // A linear 2000 ms glide from 100 to 140 stands at 110 after 0.5 s. The last step uses the
        // target itself, free of rounding, and a time before the start yields the start value.
        const double value =
            done
                ? ramp.target
                : ramp.start + eased(ramp.ramp.curve,
                                     std::clamp(elapsed > 0 ? elapsed / duration : 0.0, 0.0, 1.0)) *
                                   (ramp.target - ramp.start);
        // A dropped glide appears in neither list. The callback must not erase this entry itself,
        // as the iterator is still in use.
        if (!apply_ || !apply_(it->first, value)) {
            it = active_.erase(it);
            continue;
        }
        stepped_.push_back(it->first);
        if (done) {
            // Copied before the erase, which destroys the key.
            finished_.push_back(it->first);
            it = active_.erase(it);
        } else {
            ++it;
        }
    }
    // Comes before the report, so the callback already finds the ticker stopped after the last
    // glide.
    stopTickerIfIdle();
    if ((!stepped_.empty() || !finished_.empty()) && onStep_) {
        onStep_(stepped_, finished_);
    }
}

}  // namespace lumetra
