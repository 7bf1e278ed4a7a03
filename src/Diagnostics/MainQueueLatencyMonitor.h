#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Signal.h"

#include <array>
#include <functional>
#include <memory>

namespace lumetra {

// Measures how long a task queued on the main queue waits before it runs, once a second.
// Main thread only.
class MainQueueLatencyMonitor : public ObservableObject {
public:
    using WorkItem = std::function<void()>;
    using HopScheduler = std::function<void(WorkItem)>;

    static constexpr std::size_t kRingCapacity = 30;
    static constexpr double kPublishThresholdMs = 0.5;

    // Defaults: the system uptime, and a hop posted to the shared main queue. The sampling timer
    // runs on `queue` (the shared main queue when none is given).
    explicit MainQueueLatencyMonitor(MonotonicClock clock = systemMonotonicClock(),
                                     HopScheduler scheduleHop = {}, MainQueue* queue = nullptr);

    void start();

    // Published only when they move by more than 0.5 ms.
    double currentMs() const { return currentMs_; }
    double worstMs() const { return worstMs_; }
    // Always current.
    double latestMs() const { return latestMs_; }
    double latestWorstMs() const { return latestWorstMs_; }
    double latestP95Ms() const { return latestP95Ms_; }
    std::size_t sampleCount() const { return ringCount_; }

    // One measurement: reads the clock and schedules the hop.
    void recordSample();
    void recordHop(double enqueuedAt);

private:
    double currentMs_ = 0;
    double worstMs_ = 0;
    double latestMs_ = 0;
    double latestWorstMs_ = 0;
    double latestP95Ms_ = 0;
    MonotonicClock clock_;
    HopScheduler scheduleHop_;
    MainQueue* queue_;
    TimerHandle timer_;
    std::array<double, kRingCapacity> ring_{};
    std::size_t ringCount_ = 0;
    std::size_t ringWriteIndex_ = 0;
    // Work items and timer ticks hold the monitor weakly through this token.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lumetra
