/*
 * Collects latencies in a fixed-size ring and summarizes them from a sorted copy, so sorting does
 * not hold up threads that record.
 */
#include "CameraBookkeeping/CaptureLatencyMeter.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

void CaptureLatencyMeter::record(double capturedAt, double receivedAt) {
    double milliseconds = (receivedAt - capturedAt) * 1000;
    // Zero capacity must stop here, as the ring would have no slot to overwrite and the modulo
    // would divide by zero.
    if (!std::isfinite(milliseconds) || milliseconds < 0 || capacity_ == 0) {
        return;
    }
    std::lock_guard guard(lock_);
    if (ring_.size() < capacity_) {
        ring_.push_back(milliseconds);
    } else {
        // Once full, next_ marks the oldest entry: with capacity 3, a fourth value replaces slot 0
        // and next_ becomes 1.
        ring_[next_] = milliseconds;
        next_ = (next_ + 1) % capacity_;
    }
}

std::optional<CaptureLatencyMeter::Summary> CaptureLatencyMeter::summary() const {
    // samples() takes the non-recursive lock itself, so it must not be held here.
    std::vector<double> sorted = samples();
    if (sorted.empty()) {
        return std::nullopt;
    }
    std::sort(sorted.begin(), sorted.end());
    return Summary{percentile(sorted, 0.5), percentile(sorted, 0.95), sorted.size()};
}

double CaptureLatencyMeter::percentile(const std::vector<double>& ascending, double fraction) {
    if (ascending.empty()) {
        return 0;
    }
    auto count = static_cast<std::ptrdiff_t>(ascending.size());
    auto rank = static_cast<std::ptrdiff_t>(std::ceil(fraction * double(count)));
    // Ten values at 0.95 give rank 10, index 9; the clamp turns fraction 0 into index 0.
    return ascending[std::size_t(std::clamp<std::ptrdiff_t>(rank - 1, 0, count - 1))];
}

}  // namespace lumetra
