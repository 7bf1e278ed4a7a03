/*
 * A timer tick posts a sample to the queue; the sample reads the clock and schedules a hop, and
 * the time until that hop runs is the measurement. The last 30 delays feed the worst and
 * 95th-percentile figures, so an old spike drops out once 30 newer samples have arrived.
 */
#include "Diagnostics/MainQueueLatencyMonitor.h"

#include "Diagnostics/PublishCounter.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

MainQueueLatencyMonitor::MainQueueLatencyMonitor(MonotonicClock clock, HopScheduler scheduleHop,
                                                 MainQueue* queue)
    : clock_(std::move(clock)),
      scheduleHop_(std::move(scheduleHop)),
      queue_(queue != nullptr ? queue : &MainQueue::shared()) {
    if (!scheduleHop_) {
        MainQueue* hopQueue = queue_;
        scheduleHop_ = [hopQueue](WorkItem item) { hopQueue->post(std::move(item)); };
    }
    PublishCounter::shared().observe(*this, "MainQueueLatencyMonitor");
}

void MainQueueLatencyMonitor::start() {
    if (timer_.isActive()) {
        return;
    }
    std::weak_ptr<int> alive = lifetime_;
    timer_ = queue_->scheduleRepeating(1.0, [this, alive] {
        queue_->post([this, alive] {
            if (!alive.expired()) {
                recordSample();
            }
        });
    });
}

void MainQueueLatencyMonitor::recordSample() {
    const double t0 = clock_();
    // The hop may still be queued when the monitor is gone, so it checks the token before touching
    // any member.
    std::weak_ptr<int> alive = lifetime_;
    scheduleHop_([this, alive, t0] {
        if (!alive.expired()) {
            recordHop(t0);
        }
    });
}

void MainQueueLatencyMonitor::recordHop(double enqueuedAt) {
    const double ms = std::max(0.0, (clock_() - enqueuedAt) * 1000.0);
    latestMs_ = ms;
    if (ringCount_ < kRingCapacity) {
        ring_[ringCount_++] = ms;
    } else {
        // Once the ring is full, the write index points at the oldest sample, which is the one
        // replaced.
        ring_[ringWriteIndex_] = ms;
        ringWriteIndex_ = (ringWriteIndex_ + 1) % kRingCapacity;
    }
    std::array<double, kRingCapacity> sorted = ring_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(ringCount_));
    latestWorstMs_ = sorted[ringCount_ - 1];
    const auto n = static_cast<std::ptrdiff_t>(ringCount_);
    // Nearest rank: 30 samples give ceil(28.5) - 1 = 28, the second largest; a single sample gives
    // 0.
    auto index = static_cast<std::ptrdiff_t>(std::ceil(static_cast<double>(n) * 0.95)) - 1;
    index = std::clamp<std::ptrdiff_t>(index, 0, n - 1);
    latestP95Ms_ = sorted[static_cast<std::size_t>(index)];

    // Compared with the last published value, not the last sample, so slow drift still gets
    // announced: after 1.0, a sample of 1.3 is silent and 1.6 publishes. Observers are notified
    // before the value changes.
    if (std::abs(ms - currentMs_) > kPublishThresholdMs) {
        publishChange();
        currentMs_ = ms;
    }
    if (std::abs(latestWorstMs_ - worstMs_) > kPublishThresholdMs) {
        publishChange();
        worstMs_ = latestWorstMs_;
    }
}

}  // namespace lumetra
