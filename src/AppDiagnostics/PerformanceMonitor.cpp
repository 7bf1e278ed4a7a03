/*
 * The constructor replaces empty options with defaults, takes the CPU and wall-clock baselines,
 * samples once and starts a repeating timer whose firings post further samples to the queue. Each
 * sample measures against the baselines the previous one left, so samples must not overlap.
 * Display figures pass through a threshold, while the peak, the latest footprint and the GPU time
 * are stored directly.
 */
#include "AppDiagnostics/PerformanceMonitor.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/GPUErrorMonitor.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Diagnostics/PublishCounter.h"
#include "Platform/Process/ProcessUsage.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

PerformanceMonitor::PerformanceMonitor(FrameTimeAggregator& frameTimeAggregator, Options options)
    : frames_(frameTimeAggregator),
      renderScale_(options.renderScaleController),
      latency_(std::move(options.mainQueueLatencyMonitor)),
      clock_(options.clock ? std::move(options.clock) : systemMonotonicClock()),
      cpuTime_(options.cpuTimeProvider ? std::move(options.cpuTimeProvider)
                                       : &ProcessUsage::cpuTimeSeconds),
      memory_(options.memoryProvider ? std::move(options.memoryProvider)
                                     : &ProcessUsage::memoryFootprintBytes),
      cameras_(options.activeCameraCountProvider ? std::move(options.activeCameraCountProvider)
                                                 : [] { return std::int64_t{1}; }),
      gpuTimeMs_(options.gpuTimeMsProvider ? std::move(options.gpuTimeMsProvider) : [] {
          return GPUErrorMonitor::shared().drainWindowGPUPerFrameMs();
      }) {
    MainQueue& queue = options.queue != nullptr ? *options.queue : MainQueue::shared();
    if (!latency_) {
        latency_ = std::make_shared<MainQueueLatencyMonitor>(
            systemMonotonicClock(), MainQueueLatencyMonitor::HopScheduler{}, &queue);
    }
    // Baselines for the first sample below; left at zero, they would set all the CPU time the
    // process has used against the clock's full reading.
    lastCPUTime_ = cpuTime_();
    launchedAt_ = clock_();
    lastWallTime_ = launchedAt_;
    PublishCounter::shared().observe(*this, "PerformanceMonitor");
    sample();
    latency_->start();
    std::weak_ptr<int> alive = lifetime_;
    timer_ = queue.scheduleRepeating(options.updateInterval, [this, alive, &queue] {
        // A posted sample can still be waiting when the monitor is destroyed, so the task checks
        // the token before it touches the monitor. The queue is captured by reference and must
        // outlive the timer.
        queue.post([this, alive] {
            if (!alive.expired()) {
                sample();
            }
        });
    });
}

PerformanceMonitor::~PerformanceMonitor() {
    timer_.cancel();
}

void PerformanceMonitor::publish(double& value, double fresh, double threshold) {
    // The comparison is with the last published value, not the last sample, so slow drift adds up:
    // with a threshold of 1, a value of 100 stays through 100.6 and 101.0 and then becomes 101.2.
    // The change is announced before the assignment, so a getter read during that call still
    // returns the old value.
    if (std::abs(fresh - value) > threshold) {
        publishChange();
        value = fresh;
    }
}

void PerformanceMonitor::sample() {
    const double now = clock_();
    const double cpu = cpuTime_();

    // A clock that stood still counts as a 1 ms interval; a CPU time that went back as none.
    const double interval = std::max(now - lastWallTime_, 0.001);
    const double used = std::max(cpu - lastCPUTime_, 0.0);
    publish(processCPUPercent_, used / interval * 100, cpuThreshold);

    const double footprint = static_cast<double>(memory_()) / 1048576.0;
    latestFootprintMB_ = footprint;
    peakFootprintMB_ = std::max(peakFootprintMB_, footprint);
    publish(memoryFootprintMB_, footprint, memoryThresholdMB);

    const double p95 = frames_.p95Ms();
    publish(renderFrameAverageMs_, frames_.averageMs(), frameThresholdMs);
    publish(renderFrameP95Ms_, p95, frameThresholdMs);
    publish(renderFPS_, frames_.effectiveFPS(now), fpsThreshold);

    if (renderScale_ != nullptr) {
        const double gpu = gpuTimeMs_();
        latestProgramGPUMs_ = gpu;
        renderScale_->recordP95Sample(p95, latency_->latestMs(), cameras_(), gpu);
        // Read after the sample is recorded, so a notch moved by it reaches the label in the same
        // pass.
        const std::pair key{renderScale_->mode(), renderScale_->autoNotchIndex()};
        if (labelKey_ != key) {
            labelKey_ = key;
            std::string label = renderScale_->effectiveScaleLabel();
            if (label != renderScaleLabel_) {
                publishChange();
                renderScaleLabel_ = std::move(label);
            }
        }
    }

    publish(mainQueueLatencyMs_, latency_->latestMs(), latencyThresholdMs);
    publish(mainQueueWorstMs_, latency_->latestWorstMs(), latencyThresholdMs);

    // Keeping the readings from the start of the sample counts the time spent sampling towards the
    // next interval.
    lastWallTime_ = now;
    lastCPUTime_ = cpu;
}

}  // namespace lumetra
