/*
 * Records capture-to-receipt delays in milliseconds in a bounded ring, dropping negative and
 * non-finite ones.
 */
#include "Room/CaptureLatencyMeter.h"

#include <cmath>

namespace lumetra {

void CaptureLatencyMeter::record(double capturedAt, double receivedAt) {
    double milliseconds = (receivedAt - capturedAt) * 1000;
    if (!std::isfinite(milliseconds) || milliseconds < 0 || capacity_ == 0) {
        return;
    }
    std::lock_guard guard(lock_);
    if (ring_.size() < capacity_) {
        ring_.push_back(milliseconds);
    } else {
        ring_[next_] = milliseconds;
        // With a capacity of 4, next_ goes from 3 back to 0.
        next_ = (next_ + 1) % capacity_;
    }
}

}  // namespace lumetra
