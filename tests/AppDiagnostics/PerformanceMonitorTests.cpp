/*
 * Drives PerformanceMonitor on a virtual clock and checks what it publishes, what it keeps
 * unpublished and what it hands to the render scale controller. Harness owns the clock, the frame
 * and latency sources and the readings that the providers return. A test sets readings, calls
 * start, which takes the first sample during construction, and then moves time with tick or calls
 * sample directly. Readings for the first sample must therefore be set before start.
 */
#include "AppDiagnostics/PerformanceMonitor.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Diagnostics/PublishCounter.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/RenderScaleController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace lumetra {
namespace {

constexpr std::uint64_t MiB = 1048576;

// A monitor on the manual queue's virtual clock, with every reading in the test's hands.
struct Harness {
    // Declared first because latency takes its clock and its address when it is initialised.
    // Members are destroyed in reverse order, so the queue also outlives everything that points to
    // it.
    ManualMainQueue queue{100.0};
    FrameTimeAggregator frames{240};
    double cpuSeconds = 10;
    std::uint64_t footprintBytes = 0;
    std::int64_t cameras = 2;
    double gpuMs = 4;
    int gpuReads = 0;
    int cameraReads = 0;
    std::optional<RenderScaleController> renderScale;
    std::shared_ptr<MainQueueLatencyMonitor> latency = std::make_shared<MainQueueLatencyMonitor>(
        queue.clock(), MainQueueLatencyMonitor::HopScheduler{}, &queue);
    // Built by start and not by the constructor, so that a test can change the readings before the
    // first sample. It stands below the objects it is given and is destroyed before them.
    std::unique_ptr<PerformanceMonitor> monitor;
    int changes = 0;
    Subscription counting;

    // Without a controller renderScale stays empty, and start then passes a null pointer to the
    // monitor.
    explicit Harness(bool withController = false) {
        if (withController) {
            renderScale.emplace(RenderScaleController::Mode::automatic,
                                HardwareProfile::Tier::standard, RenderScaleThresholds{},
                                queue.clock());
        }
    }

    // The providers capture this, so the harness must stay where it is once start has run. They
    // read the fields at the time of each sample, which is why a test can change a plain field and
    // see it at the next tick.
    PerformanceMonitor& start() {
        PerformanceMonitor::Options options;
        options.updateInterval = 1;
        options.renderScaleController = renderScale ? &*renderScale : nullptr;
        options.mainQueueLatencyMonitor = latency;
        options.clock = queue.clock();
        options.cpuTimeProvider = [this] { return cpuSeconds; };
        options.memoryProvider = [this] { return footprintBytes; };
        options.activeCameraCountProvider = [this] {
            ++cameraReads;
            return cameras;
        };
        options.gpuTimeMsProvider = [this] {
            ++gpuReads;
            return gpuMs;
        };
        options.queue = &queue;
        monitor = std::make_unique<PerformanceMonitor>(frames, std::move(options));
        // Connected after construction, so changes published by the first sample are not in the
        // count.
        counting = monitor->objectWillChange().connect([this] { ++changes; });
        return *monitor;
    }

    // One second on the virtual clock: the timer's sample (and the latency monitor's hop).
    void tick() { queue.advance(1.0); }
};

TEST(PerformanceMonitor, FirstSampleAtConstructionPublishesOnlyWhatMovedPastItsThreshold) {
    Harness h;
    h.footprintBytes = 512 * MiB;
    auto& monitor = h.start();
    // Nothing ran yet on the queue: CPU 0 over the 1 ms floor, no frames, no hops.
    EXPECT_EQ(monitor.processCPUPercent(), 0);
    // The first reading moves the published value from 0 to 512, well past its threshold, so the
    // exact, published and peak figures agree.
    EXPECT_EQ(monitor.memoryFootprintMB(), 512);
    EXPECT_EQ(monitor.latestFootprintMB(), 512);
    EXPECT_EQ(monitor.peakFootprintMB(), 512);
    EXPECT_EQ(monitor.renderFPS(), 0);
    EXPECT_EQ(monitor.renderFrameAverageMs(), 0);
    EXPECT_EQ(monitor.renderFrameP95Ms(), 0);
    EXPECT_EQ(monitor.mainQueueLatencyMs(), 0);
    EXPECT_EQ(monitor.mainQueueWorstMs(), 0);
    EXPECT_EQ(monitor.renderScaleLabel(), "100%");
    EXPECT_EQ(monitor.launchedAt(), 100.0);
}

TEST(PerformanceMonitor, WithAControllerTheLabelIsTheControllersFromTheStart) {
    Harness h(true);
    auto& monitor = h.start();
    EXPECT_EQ(monitor.renderScaleLabel(), "Auto (100%)");
    EXPECT_EQ(h.gpuReads, 1);
    EXPECT_EQ(monitor.latestProgramGPUMs(), 4);
    // A mode set by the operator shows at the next sample.
    h.renderScale->setMode(RenderScaleController::Mode::half);
    h.tick();
    EXPECT_EQ(monitor.renderScaleLabel(), "50%");
}

TEST(PerformanceMonitor, CPUPercentOverTheIntervalWithItsFailureCases) {
    struct Case {
        const char* name;
        double cpuGrowth;
        double expectedPercent;
    };
    // A tick is one second, so the percentage is the growth in CPU seconds times 100. It goes past
    // 100 when several cores are busy: 2.0 s in one second gives 200. A negative growth gives 0.
    const Case cases[] = {
        {"two busy cores", 2.0, 200},
        {"a quarter core", 0.25, 25},
        {"time went back: no use", -3.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto& monitor = h.start();
        h.cpuSeconds += c.cpuGrowth;
        h.tick();
        EXPECT_NEAR(monitor.processCPUPercent(), c.expectedPercent, 1e-9);
    }
}

TEST(PerformanceMonitor, AClockThatStoodStillCountsAsOneMillisecond) {
    Harness h;
    auto& monitor = h.start();
    h.cpuSeconds += 0.001;
    // No time has passed since construction, and dividing by zero is avoided by taking 1 ms
    // instead: 0.001 s of CPU over 0.001 s is 100 %.
    monitor.sample();  // same virtual time as construction
    EXPECT_NEAR(monitor.processCPUPercent(), 100, 1e-6);
}

TEST(PerformanceMonitor, SmallChangesStayUnpublishedWhileThePlainFieldsKeepTheExactValue) {
    Harness h;
    // The cast cuts to whole bytes. One byte is about 9.5e-7 MiB, just inside the tolerance of
    // 1e-6 used below.
    h.footprintBytes = static_cast<std::uint64_t>(100.4 * MiB);
    auto& monitor = h.start();
    EXPECT_NEAR(monitor.memoryFootprintMB(), 100.4, 1e-6);
    const int changesBefore = h.changes;

    // From 100.4 to 101.3 is 0.9 MiB, under the 1 MiB threshold, so the published figure stays
    // while the latest and the peak move on.
    h.footprintBytes = static_cast<std::uint64_t>(101.3 * MiB);
    h.cpuSeconds += 0.004;  // 0.4 %, under the 0.5 threshold
    h.tick();
    EXPECT_NEAR(monitor.memoryFootprintMB(), 100.4, 1e-6);
    EXPECT_NEAR(monitor.latestFootprintMB(), 101.3, 1e-6);
    EXPECT_GE(monitor.peakFootprintMB(), 101.3 - 1e-6);
    EXPECT_EQ(monitor.processCPUPercent(), 0);
    EXPECT_EQ(h.changes, changesBefore) << "nothing crossed a threshold";

    // A failed query reads 0: published (the change is over 1 MiB), the peak kept.
    h.footprintBytes = 0;
    h.tick();
    EXPECT_EQ(monitor.memoryFootprintMB(), 0);
    EXPECT_EQ(monitor.latestFootprintMB(), 0);
    EXPECT_NEAR(monitor.peakFootprintMB(), 101.3, 1e-6);
}

TEST(PerformanceMonitor, FrameTimesAndRateFollowTheAggregatorAndFallToZeroWhenDrawingStops) {
    Harness h;
    auto& monitor = h.start();
    // 60 draws of 16 ms in the second before the next sample, on the monitor's clock.
    for (int i = 0; i < 60; ++i) {
        // The stamps run from 100.5 to 100.972, all inside the second that ends with the sample at
        // 101. The next sample, at 102, finds none in its second, so the rate falls to 0 while the
        // averages still use the stored durations.
        h.frames.record(0.016, i, 100.5 + i * 0.008);
    }
    h.tick();
    EXPECT_EQ(monitor.renderFPS(), 60);
    EXPECT_NEAR(monitor.renderFrameAverageMs(), 16, 1e-9);
    EXPECT_NEAR(monitor.renderFrameP95Ms(), 16, 1e-9);
    h.tick();
    EXPECT_EQ(monitor.renderFPS(), 0) << "no frame in the last second";
    EXPECT_NEAR(monitor.renderFrameAverageMs(), 16, 1e-9) << "the ring keeps its durations";
}

TEST(PerformanceMonitor, LatencyComesFromTheHopMonitor) {
    Harness h;
    auto& monitor = h.start();
    // The two hops began 12 ms and 4 ms ago. The later one gives the current latency and the
    // longer one the worst. The queue is not advanced before sample, so the clock cannot alter
    // these differences.
    h.latency->recordHop(h.queue.now() - 0.012);
    h.latency->recordHop(h.queue.now() - 0.004);
    monitor.sample();
    EXPECT_NEAR(monitor.mainQueueLatencyMs(), 4, 1e-6);
    EXPECT_NEAR(monitor.mainQueueWorstMs(), 12, 1e-6);
}

TEST(PerformanceMonitor, WithoutAControllerNoGPUTimeOrCameraCountIsRead) {
    Harness h;
    auto& monitor = h.start();
    h.tick();
    h.tick();
    // Three samples have run by now, one at construction and two by tick, and none of them called
    // the providers.
    EXPECT_EQ(h.gpuReads, 0);
    EXPECT_EQ(h.cameraReads, 0);
    EXPECT_EQ(monitor.latestProgramGPUMs(), 0);
    EXPECT_EQ(monitor.renderScaleLabel(), "100%");
}

TEST(PerformanceMonitor, TheControllerGetsTheFreshValuesEverySample) {
    Harness h(true);
    auto& monitor = h.start();
    // A GPU time over the overload limit for longer than the controller's dwell and sustain
    // steps it down, though the published figures never moved.
    h.gpuMs = 30;
    for (int i = 0; i < 8; ++i) {
        h.tick();
    }
    // One read at construction and one for each of the eight ticks, so a sample reads each
    // provider once.
    EXPECT_EQ(h.gpuReads, 9);
    EXPECT_EQ(h.cameraReads, 9);
    // A single step down, which takes the automatic scale from 100 % to 75 %.
    EXPECT_EQ(h.renderScale->autoNotchIndex(), 1);
    EXPECT_EQ(monitor.renderScaleLabel(), "Auto (75%)");
    EXPECT_EQ(monitor.latestProgramGPUMs(), 30);
}

TEST(PerformanceMonitor, SamplesEveryIntervalUntilDestroyedAndCountsItsChanges) {
    Harness h;
    auto& monitor = h.start();
    h.cpuSeconds += 1;
    h.tick();
    EXPECT_NEAR(monitor.processCPUPercent(), 100, 1e-9);
    h.cpuSeconds += 0.5;
    h.tick();
    EXPECT_NEAR(monitor.processCPUPercent(), 50, 1e-9);
    // Gives -1 when the monitor has no entry, so the check below fails in that case. Both return
    // statements must have the same type for the lambda to compile, hence the explicit
    // std::int64_t.
    const auto counted = [] {
        for (const auto& entry : PublishCounter::shared().snapshot()) {
            if (entry.label == "PerformanceMonitor") {
                return entry.count;
            }
        }
        return std::int64_t{-1};
    };
    // The counter is shared by the whole process, so other tests may have added to it and only a
    // lower bound can be checked.
    EXPECT_GE(counted(), 2);

    // The subscription is dropped before the monitor it came from. After the reset the local
    // reference monitor dangles and must not be used; the last tick has no assertion and passes if
    // it runs through.
    h.counting = {};
    h.monitor.reset();
    h.cpuSeconds += 5;
    h.tick();  // a firing after destruction finds nothing to sample
}

}  // namespace
}  // namespace lumetra
