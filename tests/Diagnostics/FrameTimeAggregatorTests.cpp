/*
 * Feeds frame durations in seconds into a ring and reads back their average and 95th percentile in
 * milliseconds. A record also carries a tick and a time, from which the effective frame rate is
 * counted over the second before the time asked for. Times are passed in by the tests, so no
 * result but the shared instance's depends on global state.
 */
#include "Diagnostics/FrameTimeAggregator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lumetra {
namespace {

constexpr auto noTick = FrameTimeAggregator::noTick;

TEST(FrameTimeAggregator, NoSamplesReadAsZero) {
    FrameTimeAggregator aggregator(240);
    EXPECT_EQ(aggregator.averageMs(), 0);
    EXPECT_EQ(aggregator.p95Ms(), 0);
    EXPECT_EQ(aggregator.effectiveFPS(1000), 0);
}

TEST(FrameTimeAggregator, AverageAndPercentileOverATableOfFrameTimes) {
    struct Case {
        const char* name;
        std::vector<double> durationsMs;
        double averageMs;
        double p95Ms;
    };
    std::vector<double> oneToHundred;
    for (int i = 1; i <= 100; ++i) {
        oneToHundred.push_back(i);
    }
    // 300 samples into 240 slots: the oldest 60 (1 to 60 ms) are overwritten by 241 to 300.
    std::vector<double> overflowing;
    // What remains is 61 to 300: the average is (61 + 300) / 2 = 180.5, and index ceil(0.95 × 240)
    // − 1 = 227 gives 61 + 227 = 288.
    for (int i = 1; i <= 300; ++i) {
        overflowing.push_back(i);
    }
    // The average is (228 × 16 + 12 × 100) / 240 = 20.2. Sorted, index 227 is the last of the 228
    // steady frames, so a 13th spike would move the percentile to 100.
    std::vector<double> steadyWithSpikes(228, 16);
    steadyWithSpikes.insert(steadyWithSpikes.end(), 12, 100);
    const std::vector<Case> cases{
        {"one sample", {7}, 7, 7},
        {"zero is a sample", {0, 10}, 5, 10},
        {"1 to 100 ms", oneToHundred, 50.5, 95},
        {"ring keeps the newest 240", overflowing, 180.5, 288},
        {"12 spikes in 240 sit above the percentile", steadyWithSpikes, 20.2, 16},
        {"shuffled", {30, 10, 20, 50, 40}, 30, 50},
    };
    for (const auto& c : cases) {
        FrameTimeAggregator aggregator(240);
        for (double ms : c.durationsMs) {
            // Without a tick a record feeds the durations alone.
            aggregator.record(ms / 1000, noTick, 0);
        }
        EXPECT_NEAR(aggregator.averageMs(), c.averageMs, 1e-9) << c.name;
        EXPECT_NEAR(aggregator.p95Ms(), c.p95Ms, 1e-9) << c.name;
        // Reading twice gives the same: the work space does not disturb the ring.
        EXPECT_NEAR(aggregator.p95Ms(), c.p95Ms, 1e-9) << c.name;
    }
}

TEST(FrameTimeAggregator, UnusableDurationsAreIgnoredWithTheirTick) {
    FrameTimeAggregator aggregator(240);
    aggregator.record(0.010, 1, 100.0);
    for (double bad : {-0.001, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        aggregator.record(bad, 2, 100.1);
    }
    EXPECT_NEAR(aggregator.averageMs(), 10, 1e-9);
    EXPECT_EQ(aggregator.effectiveFPS(100.2), 1);
    // Tick 2 was never recorded, so it still counts as new.
    aggregator.record(0.010, 2, 100.2);
    EXPECT_EQ(aggregator.effectiveFPS(100.2), 2);
}

TEST(FrameTimeAggregator, EffectiveRateCountsDistinctTicksOfTheLastSecond) {
    FrameTimeAggregator aggregator(240);
    const double end = 5000.0;
    for (int tick = 1; tick <= 60; ++tick) {
        // Tick 1 lies 59/60 s before the end and tick 60 on it, so all sixty fall within one
        // second.
        const double at = end - (60 - tick) / 60.0;
        aggregator.record(0.004, tick, at);
        // The second view drawing the same tick adds a duration but no tick time.
        aggregator.record(0.004, tick, at);
    }
    // A record without a tick must not raise the rate to 61.
    aggregator.record(0.004, noTick, end);
    EXPECT_EQ(aggregator.effectiveFPS(end), 60);
    EXPECT_EQ(aggregator.effectiveFPS(end + 2), 0);
    EXPECT_NEAR(aggregator.averageMs(), 4, 1e-9);
}

TEST(FrameTimeAggregator, RatesAboveTheCapacityReadAsTheCapacity) {
    FrameTimeAggregator aggregator(240);
    for (int tick = 0; tick < 500; ++tick) {
        // All 500 ticks lie within the second before 10.5, but no more than 240 tick times are
        // kept.
        aggregator.record(0.001, tick, 10.0 + tick / 1000.0);
    }
    EXPECT_EQ(aggregator.effectiveFPS(10.5), 240);
}

TEST(FrameTimeAggregator, SharedInstanceHoldsTwoHundredFortySamples) {
    EXPECT_EQ(FrameTimeAggregator::shared().capacity(), 240);
    EXPECT_EQ(&FrameTimeAggregator::shared(), &FrameTimeAggregator::shared());
}

}  // namespace
}  // namespace lumetra
