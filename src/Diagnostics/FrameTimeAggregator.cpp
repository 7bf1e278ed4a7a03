/*
 * Keeps two rings of one size, fed by record: draw durations, which averageMs and p95Ms sum up,
 * and times of new ticks, which effectiveFPS counts. A draw that brings no new tick changes only
 * the first.
 */
#include "Diagnostics/FrameTimeAggregator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumetra {

// At least 1, as the ring indexes are taken modulo the capacity.
FrameTimeAggregator::FrameTimeAggregator(int capacity)
    : capacity_(std::max(1, capacity)),
      samples_(capacity_, 0.0),
      scratch_(capacity_, 0.0),
      tickTimestamps_(capacity_, 0.0) {}

FrameTimeAggregator& FrameTimeAggregator::shared() {
    static FrameTimeAggregator instance(240);
    return instance;
}

void FrameTimeAggregator::record(double durationSeconds, std::int64_t tick, double at) {
    // A refused duration drops the draw's tick as well.
    if (!std::isfinite(durationSeconds) || durationSeconds < 0) {
        return;
    }
    samples_[writeIndex_] = durationSeconds;
    writeIndex_ = (writeIndex_ + 1) % capacity_;
    sampleCount_ = std::min(sampleCount_ + 1, capacity_);

    if (tick == noTick || tick == lastRecordedTick_) {
        return;
    }
    lastRecordedTick_ = tick;
    tickTimestamps_[tickWriteIndex_] = at;
    tickWriteIndex_ = (tickWriteIndex_ + 1) % capacity_;
    tickCount_ = std::min(tickCount_ + 1, capacity_);
}

double FrameTimeAggregator::averageMs() const {
    if (sampleCount_ == 0) {
        return 0;
    }
    // Slots fill from index 0, so the first sampleCount_ are the valid ones before and after the
    // ring wraps.
    const double sum = std::accumulate(samples_.begin(), samples_.begin() + sampleCount_, 0.0);
    return sum / sampleCount_ * 1000;
}

double FrameTimeAggregator::p95Ms() const {
    const int count = sampleCount_;
    if (count == 0) {
        return 0;
    }
    std::copy_n(samples_.begin(), count, scratch_.begin());
    std::sort(scratch_.begin(), scratch_.begin() + count);
    // For 50 samples, ceil(47.5) - 1 gives index 47.
    const int index = std::clamp(static_cast<int>(std::ceil(count * 0.95)) - 1, 0, count - 1);
    return scratch_[index] * 1000;
}

double FrameTimeAggregator::effectiveFPS(double now) const {
    // A tick exactly one second old no longer counts.
    const auto recent = std::count_if(tickTimestamps_.begin(), tickTimestamps_.begin() + tickCount_,
                                      [now](double at) { return at > now - 1; });
    return static_cast<double>(recent);
}

}  // namespace lumetra
