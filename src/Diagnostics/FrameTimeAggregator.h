#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace lumetra {

// Rings of the newest frame durations and of the wall-clock times at which new display ticks
// were first drawn, for the performance monitor's draw-time and frame-rate figures. Main thread
// only (the program view records, the monitor reads); nothing allocates after construction.
class FrameTimeAggregator {
public:
    static constexpr std::int64_t noTick = std::numeric_limits<std::int64_t>::min();

    explicit FrameTimeAggregator(int capacity);

    // The process-wide instance, capacity 240.
    static FrameTimeAggregator& shared();

    int capacity() const { return capacity_; }

    // One draw: its duration in seconds, its display tick (noTick for none) and the wall-clock
    // time in seconds. Several draws of one tick count once towards the rate.
    void record(double durationSeconds, std::int64_t tick, double at);

    double averageMs() const;
    // Mutates only the reused scratch space.
    double p95Ms() const;
    // Distinct ticks recorded within the second before now; at most the capacity.
    double effectiveFPS(double now) const;

private:
    int capacity_;
    std::vector<double> samples_;
    mutable std::vector<double> scratch_;
    int writeIndex_ = 0;
    int sampleCount_ = 0;
    std::vector<double> tickTimestamps_;
    int tickWriteIndex_ = 0;
    int tickCount_ = 0;
    std::int64_t lastRecordedTick_ = noTick;
};

}  // namespace lumetra
