#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Render/RenderScaleController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class FrameTimeAggregator;
class MainQueue;
class MainQueueLatencyMonitor;

// The application's performance sampler. Every interval it measures the process's CPU use and
// memory footprint, the render loop's frame times and rate, the main queue's hop latency and
// the program's GPU time per frame; publishes what moved by more than its threshold; and feeds
// the render-scale controller with the fresh (unthresholded) values. Sampling starts at
// construction and ends when the monitor is destroyed. Main thread only; a steady-state sample
// allocates nothing.
class PerformanceMonitor final : public ObservableObject {
public:
    struct Options {
        // Seconds between samples.
        double updateInterval = 1;
        // Optional: without one, no GPU time or camera count is read and the label stays.
        RenderScaleController* renderScaleController = nullptr;
        // Optional: the monitor makes its own (system uptime, hop on the queue) when none.
        std::shared_ptr<MainQueueLatencyMonitor> mainQueueLatencyMonitor;
        // Monotonic seconds; the system uptime by default. The frame rate is counted on it too,
        // as the program view stamps its ticks with the system uptime.
        MonotonicClock clock;
        // Seconds of CPU time the process used; user plus system time by default.
        std::function<double()> cpuTimeProvider;
        // Bytes of memory footprint; RssAnon + RssShmem by default.
        std::function<std::uint64_t()> memoryProvider;
        // Connected cameras; always 1 by default.
        std::function<std::int64_t()> activeCameraCountProvider;
        // GPU ms per program frame; drains the shared GPU monitor's window by default.
        std::function<double()> gpuTimeMsProvider;
        // Where the sampling timer runs; the shared main queue by default.
        MainQueue* queue = nullptr;
    };

    // Publish thresholds: a published value changes only when the fresh one differs by more.
    static constexpr double cpuThreshold = 0.5;
    static constexpr double memoryThresholdMB = 1.0;
    static constexpr double frameThresholdMs = 0.1;
    static constexpr double fpsThreshold = 0.1;
    static constexpr double latencyThresholdMs = 0.5;

    PerformanceMonitor(FrameTimeAggregator& frameTimeAggregator, Options options);
    ~PerformanceMonitor() override;
    PerformanceMonitor(const PerformanceMonitor&) = delete;
    PerformanceMonitor& operator=(const PerformanceMonitor&) = delete;

    // Published.
    // Percent of one core; several busy cores give more than 100.
    double processCPUPercent() const { return processCPUPercent_; }
    // MiB (bytes / 1,048,576).
    double memoryFootprintMB() const { return memoryFootprintMB_; }
    double renderFrameAverageMs() const { return renderFrameAverageMs_; }
    double renderFrameP95Ms() const { return renderFrameP95Ms_; }
    double renderFPS() const { return renderFPS_; }
    const std::string& renderScaleLabel() const { return renderScaleLabel_; }
    double mainQueueLatencyMs() const { return mainQueueLatencyMs_; }
    double mainQueueWorstMs() const { return mainQueueWorstMs_; }

    // Plain fields, exact as of the latest sample.
    double peakFootprintMB() const { return peakFootprintMB_; }
    double latestFootprintMB() const { return latestFootprintMB_; }
    double latestProgramGPUMs() const { return latestProgramGPUMs_; }
    // The clock's reading at construction, seconds.
    double launchedAt() const { return launchedAt_; }
    double now() const { return clock_(); }
    const MainQueueLatencyMonitor& mainQueueLatencyMonitor() const { return *latency_; }

    // One sample now; the timer calls it every interval.
    void sample();

private:
    // Publishes value when fresh moved by more than threshold from it.
    void publish(double& value, double fresh, double threshold);

    FrameTimeAggregator& frames_;
    RenderScaleController* renderScale_;
    std::shared_ptr<MainQueueLatencyMonitor> latency_;
    MonotonicClock clock_;
    std::function<double()> cpuTime_;
    std::function<std::uint64_t()> memory_;
    std::function<std::int64_t()> cameras_;
    std::function<double()> gpuTimeMs_;

    double processCPUPercent_ = 0;
    double memoryFootprintMB_ = 0;
    double renderFrameAverageMs_ = 0;
    double renderFrameP95Ms_ = 0;
    double renderFPS_ = 0;
    std::string renderScaleLabel_ = "100%";
    double mainQueueLatencyMs_ = 0;
    double mainQueueWorstMs_ = 0;
    double peakFootprintMB_ = 0;
    double latestFootprintMB_ = 0;
    double latestProgramGPUMs_ = 0;
    double launchedAt_ = 0;
    double lastCPUTime_ = 0;
    double lastWallTime_ = 0;
    // The controller's state when its label was last read: the label is read again only when
    // the mode or the notch moved, so a steady sample builds no text.
    std::optional<std::pair<RenderScaleController::Mode, int>> labelKey_;
    TimerHandle timer_;
    // Timer firings hold the monitor weakly through this token.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lumetra
