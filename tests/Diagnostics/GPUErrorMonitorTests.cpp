/*
 * Records finished command buffers with a label, a status, an optional error and an optional GPU
 * time, and checks the counts, log lines and time statistics that result. Failures feed a run
 * counter that limits logging, while usable times feed both a ring for the percentile and a window
 * that each drain empties. Clock and log sink are injected, so the tests decide when time passes
 * and can read each line.
 */
#include "Diagnostics/GPUErrorMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumetra {
namespace {

struct MonitorFixture : ::testing::Test {
    // The monitor's callbacks use now and lines through this, so both are declared before it and
    // outlive it.
    double now = 100;
    std::vector<std::string> lines;
    GPUErrorMonitor monitor{[this] { return now; },
                            [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(MonitorFixture, RingKeepsTheNewest120TimesAndTakesTheirPercentile) {
    for (int i = 1; i <= 130; ++i) {
        monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt, double(i));
    }
    auto samples = monitor.gpuSamples();
    ASSERT_EQ(samples.size(), 120u);
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(samples.front(), 11);
    EXPECT_EQ(samples.back(), 130);
    auto snapshot = monitor.snapshot();
    // Counts all 130 buffers, although the ring has dropped the ten oldest times.
    EXPECT_EQ(snapshot.buffersCompleted, 130);
    // Index ceil(0.95 × 120) − 1 = 113 of 11…130.
    EXPECT_EQ(snapshot.gpuTimeP95Ms, 124);
    EXPECT_EQ(snapshot.totalErrors, 0);
}

TEST_F(MonitorFixture, ThreeFailuresInTwoSecondsLogOneLineAndASuccessResetsTheRun) {
    // The failures fall at 100, 100.9 and 101.8. Only the first is logged; the other two still
    // count, as the snapshot shows.
    for (int i = 0; i < 3; ++i) {
        monitor.record("program-present", CommandBufferStatus::error, std::nullopt, std::nullopt);
        now += 0.9;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[GPU] command buffer 'program-present' failed (status 5) — consecutive errors: 1, "
              "total: 1");
    auto snapshot = monitor.snapshot();
    EXPECT_EQ(snapshot.consecutiveErrors, 3);
    EXPECT_EQ(snapshot.lastErrorLabel, "program-present");
    EXPECT_EQ(snapshot.lastErrorCode, std::nullopt);
    EXPECT_EQ(snapshot.lastErrorDescription, std::nullopt);

    monitor.record("program-present", CommandBufferStatus::completed, std::nullopt, 1.0);
    // A success ends the run but leaves the total alone, so the next failure reads consecutive 1,
    // total 4. It is logged at 102.7, well under ten seconds after the first line, because it
    // starts a new run.
    EXPECT_EQ(monitor.snapshot().consecutiveErrors, 0);
    monitor.record("stream-snapshot", CommandBufferStatus::error,
                   GPUError{"GL", 1282, "GL_INVALID_OPERATION in glDrawArrays"}, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[GPU] command buffer 'stream-snapshot' failed (status 5, GL code 1282): "
              "GL_INVALID_OPERATION in glDrawArrays — consecutive errors: 1, total: 4");
    EXPECT_EQ(monitor.snapshot().lastErrorCode, 1282);
}

TEST_F(MonitorFixture, ARunOfFailuresLogsAgainAfterTenSeconds) {
    for (int i = 0; i < 12; ++i) {
        monitor.record("premium-motion", CommandBufferStatus::error, std::nullopt, std::nullopt);
        now += 1;
    }
    // At 100 and at 110.
    ASSERT_EQ(lines.size(), 2u);
    // The count includes the nine failures that were not logged in between. The twelfth, at 111,
    // is silent again.
    EXPECT_NE(lines[1].find("consecutive errors: 11, total: 11"), std::string::npos);
}

TEST_F(MonitorFixture, BuffersWithoutAUsableGPUTimeCountButRecordNoSample) {
    GPUErrorMonitor::Snapshot before = monitor.snapshot();
    monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt, std::nullopt);
    // A negative or NaN time would spoil the average and the sort order, so it is dropped while
    // the buffer still counts as completed.
    monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt, -1.0);
    monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt,
                   std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(monitor.snapshot().buffersCompleted, before.buffersCompleted + 3);
    EXPECT_TRUE(monitor.gpuSamples().empty());
    EXPECT_EQ(monitor.drainWindowGPUPerFrameMs(), 0);
}

TEST_F(MonitorFixture, DrainAveragesPerFrameOrFallsBackToThePercentile) {
    monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt, 4.0);
    monitor.record("program-present", CommandBufferStatus::completed, std::nullopt, 2.0);
    monitor.record("recording-snapshot", CommandBufferStatus::completed, std::nullopt, 3.0);
    monitor.countProgramFrame();
    monitor.countProgramFrame();
    EXPECT_EQ(monitor.drainWindowGPUPerFrameMs(), 3.0);  // (4 + 2) / 2
    // The recording label is kept out of the program's sum but divided by the same two frames: 3 /
    // 2.
    EXPECT_EQ(monitor.snapshot().recordingGPUPerFrameMs, 1.5);

    // No frames: the 95th percentile of the window's samples.
    for (double ms : {1.0, 9.0, 5.0}) {
        monitor.record("shared-composite", CommandBufferStatus::completed, std::nullopt, ms);
    }
    monitor.record("syphon-publish", CommandBufferStatus::completed, std::nullopt, 7.0);
    // Three samples give index ceil(0.95 × 3) − 1 = 2, the largest.
    EXPECT_EQ(monitor.drainWindowGPUPerFrameMs(), 9.0);
    // The publish label belongs to the recording side, whose percentile is taken separately; mixed
    // with the others it would read 9.
    EXPECT_EQ(monitor.snapshot().recordingGPUPerFrameMs, 7.0);
    // The drain before this one emptied the window, so neither value carries over.
    EXPECT_EQ(monitor.drainWindowGPUPerFrameMs(), 0.0);
    EXPECT_EQ(monitor.snapshot().recordingGPUPerFrameMs, 0.0);
}

TEST(PercentileTest, TakesTheCeilingIndex) {
    EXPECT_EQ(percentile95({}), 0);
    EXPECT_EQ(percentile95({7}), 7);
    EXPECT_EQ(percentile95({3, 1, 2}), 3);
    std::vector<double> twenty(20);
    for (int i = 0; i < 20; ++i) {
        // Filled in descending order, so the function has to sort. Index ceil(0.95 × 20) − 1 = 18
        // of 1…20 is 19.
        twenty[std::size_t(i)] = double(20 - i);
    }
    EXPECT_EQ(percentile95(twenty), 19);
}

}  // namespace
}  // namespace lumetra
