/*
 * Measures how long a work item waits before the main queue runs it, by taking the time when a hop
 * is scheduled and again when it runs. Latest, worst and 95th-percentile values are kept for every
 * sample, while the published values change only on a move large enough to matter. A harness holds
 * the hops back to set exact latencies; other tests let a manual queue drive the sampling.
 */
#include "Diagnostics/MainQueueLatencyMonitor.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

// Hops are held until the test releases them after moving a fake clock.
struct Harness {
    // Queue, clock and hops are declared before the monitor, which refers to them until it is
    // destroyed.
    ManualMainQueue queue;
    double clockNow = 50.0;
    std::vector<MainQueueLatencyMonitor::WorkItem> hops;
    MainQueueLatencyMonitor monitor{[this] { return clockNow; },
                                    [this](MainQueueLatencyMonitor::WorkItem item) {
                                        hops.push_back(std::move(item));
                                    },
                                    &queue};
    int changes = 0;
    Subscription subscription = monitor.objectWillChange().connect([this] { ++changes; });

    // Schedules one hop, moves the clock while it is pending, then runs it, so the monitor sees
    // exactly this latency.
    void hop(double latencyMs) {
        monitor.recordSample();
        clockNow += latencyMs / 1000.0;
        auto item = std::move(hops.back());
        hops.pop_back();
        item();
    }
};

TEST(MainQueueLatencyMonitor, SingleSampleGivesWorstAndP95OfThatSample) {
    Harness h;
    h.hop(12.0);
    EXPECT_NEAR(h.monitor.latestMs(), 12.0, 1e-9);
    EXPECT_NEAR(h.monitor.latestWorstMs(), 12.0, 1e-9);
    EXPECT_NEAR(h.monitor.latestP95Ms(), 12.0, 1e-9);
    EXPECT_NEAR(h.monitor.currentMs(), 12.0, 1e-9);
    EXPECT_NEAR(h.monitor.worstMs(), 12.0, 1e-9);
}

TEST(MainQueueLatencyMonitor, RingKeepsTheLatest30AndP95IsTheSecondLargest) {
    Harness h;
    h.hop(100.0);  // the oldest sample, pushed out by the 31st
    for (int i = 1; i <= 30; ++i) {
        h.hop(static_cast<double>(i));
    }
    EXPECT_EQ(h.monitor.sampleCount(), 30u);
    // The 100 ms sample is gone. Of 1 to 30, index ceil(0.95 × 30) − 1 = 28 holds 29.
    EXPECT_NEAR(h.monitor.latestWorstMs(), 30.0, 1e-6);
    EXPECT_NEAR(h.monitor.latestP95Ms(), 29.0, 1e-6);
    EXPECT_NEAR(h.monitor.latestMs(), 30.0, 1e-6);
}

TEST(MainQueueLatencyMonitor, JitterUnderHalfAMillisecondPublishesNothing) {
    Harness h;
    h.hop(0.0);
    h.hop(0.4);
    h.hop(0.3);
    // Both 0.4 and 0.3 are compared with the published 0, so small steps stay unpublished, while
    // latestMs follows each sample.
    EXPECT_EQ(h.changes, 0);
    EXPECT_EQ(h.monitor.currentMs(), 0.0);
    EXPECT_NEAR(h.monitor.latestMs(), 0.3, 1e-6);
    h.hop(0.6);  // moves both the current and the worst value past the threshold
    EXPECT_GE(h.changes, 1);
    EXPECT_NEAR(h.monitor.currentMs(), 0.6, 1e-6);
    EXPECT_NEAR(h.monitor.worstMs(), 0.6, 1e-6);
}

TEST(MainQueueLatencyMonitor, NegativeLatencyCountsAsZero) {
    Harness h;
    // The clock runs backwards while the hop is pending.
    h.hop(-5.0);
    EXPECT_EQ(h.monitor.latestMs(), 0.0);
}

TEST(MainQueueLatencyMonitor, SamplesOncePerSecondOnTheMainQueueAndStartIsIdempotent) {
    ManualMainQueue queue;
    MainQueueLatencyMonitor monitor(queue.clock(), {}, &queue);
    monitor.start();
    monitor.start();
    queue.advance(10.0);
    // A second timer from the repeated start would make this 20.
    EXPECT_EQ(monitor.sampleCount(), 10u);
    EXPECT_EQ(monitor.currentMs(), 0.0);  // an idle queue has no latency
}

TEST(MainQueueLatencyMonitor, PendingHopAfterDestructionDoesNothing) {
    ManualMainQueue queue;
    std::vector<MainQueueLatencyMonitor::WorkItem> hops;
    {
        MainQueueLatencyMonitor monitor(
            queue.clock(), [&](MainQueueLatencyMonitor::WorkItem item) { hops.push_back(item); },
            &queue);
        // The hop is stored without being run, so it is still pending when the monitor goes out of
        // scope.
        monitor.recordSample();
    }
    ASSERT_EQ(hops.size(), 1u);
    hops.front()();  // must not touch the destroyed monitor
}

}  // namespace
}  // namespace lumetra
