/*
 * Pins down how frame intervals are made usable and how whole steps and smoothing factors follow
 * from them. One rule serves them all: an interval that is not finite counts as 1/60 s, a negative
 * one as 0, and a long one is cut to 0.25 s. The accumulator turns such intervals into capped
 * steps, and the factors are rescaled so that smoothing runs at the same speed at any frame rate.
 */
#include "Render/FrameClock.h"
#include "Render/FrameTime.h"
#include "Render/TickAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(FrameTime, IntervalsAreSanitizedByOneRule) {
    struct Case {
        double dt;
        double expected;
    };
    // Minus infinity gives 1/60 and not 0, so the check for finite values has to come before the
    // clamp to zero.
    for (auto c : {Case{nan, 1.0 / 60}, Case{infinity, 1.0 / 60}, Case{-infinity, 1.0 / 60},
                   Case{-0.5, 0}, Case{0, 0}, Case{0.02, 0.02}, Case{0.25, 0.25}, Case{10, 0.25}}) {
        EXPECT_DOUBLE_EQ(FrameTime::sanitizedInterval(c.dt), c.expected) << c.dt;
    }
}

TEST(TickAccumulator, HandsOutWholeStepsAndCarriesTheRest) {
    // Steps of 1/60 s, at most 4 handed out by one call.
    TickAccumulator accumulator{1.0 / 60, 4};
    EXPECT_EQ(accumulator.advance(1.0 / 60), 1);
    EXPECT_NEAR(accumulator.pending, 0, 1e-12);
    EXPECT_EQ(accumulator.advance(0.01), 0);
    EXPECT_NEAR(accumulator.pending, 0.01, 1e-12);
    // The two calls add up to 0.02 s, which holds one step of 0.01667 and leaves 0.00333 pending.
    EXPECT_EQ(accumulator.advance(0.01), 1);
    EXPECT_NEAR(accumulator.pending, 0.02 - 1.0 / 60, 1e-12);
    accumulator.pending = 0;
    // 0.25 s holds 15 steps. The cap hands out 4, and the other 11 are dropped so that they do not
    // burden later frames.
    EXPECT_EQ(accumulator.advance(0.25), 4);
    EXPECT_EQ(accumulator.pending, 0);
    EXPECT_EQ(accumulator.advance(nan), 1);
    // A stall counts as 0.25 s, and the backlog beyond the cap is dropped.
    accumulator.pending = 0;
    EXPECT_EQ(accumulator.advance(10), 4);
    EXPECT_EQ(accumulator.pending, 0);
    EXPECT_EQ(accumulator.advance(-1), 0);
    EXPECT_EQ(accumulator.pending, 0);
}

TEST(TickAccumulator, SixtyFramesOfOneStepEachNeverLoseAStep) {
    TickAccumulator accumulator{1.0 / 60, 4};
    int total = 0;
    // 1/60 has no exact binary form, so a sum that lands a hair below a whole step must still
    // count as one.
    for (int i = 0; i < 600; ++i) {
        total += accumulator.advance(1.0 / 60);
    }
    EXPECT_EQ(total, 600);
}

TEST(FrameTime, EmaAlphaScalesWithTheFrameInterval) {
    EXPECT_NEAR(FrameTime::emaAlpha(0.2, 1.0 / 60, 1.0 / 60), 0.2, 1e-12);
    // Twice the reference interval applies the factor twice: 1 - 0.8 * 0.8 = 0.36.
    EXPECT_NEAR(FrameTime::emaAlpha(0.2, 1.0 / 60, 1.0 / 30), 0.36, 1e-12);
    // The ends hold for any interval. With alpha 1 and dt 0 the plain formula would give 1 -
    // pow(0, 0) = 0, so 1 needs a case of its own.
    for (double dt : {0.0, 1.0 / 60, 1.0, nan}) {
        EXPECT_EQ(FrameTime::emaAlpha(0, 1.0 / 60, dt), 0) << dt;
        EXPECT_EQ(FrameTime::emaAlpha(-1, 1.0 / 60, dt), 0) << dt;
        EXPECT_EQ(FrameTime::emaAlpha(1, 1.0 / 60, dt), 1) << dt;
    }
    EXPECT_EQ(FrameTime::emaAlpha(0.2, 1.0 / 60, 0), 0);
    // An unusable interval counts as 1/60 s, a long one as 0.25 s.
    EXPECT_NEAR(FrameTime::emaAlpha(0.2, 1.0 / 60, nan), 0.2, 1e-12);
    EXPECT_NEAR(FrameTime::emaAlpha(0.2, 1.0 / 60, 10), 1 - std::pow(0.8, 15), 1e-12);
}

TEST(FrameTime, LerpFactorScalesWithTheFrameInterval) {
    EXPECT_NEAR(FrameTime::lerpFactor(0.1, 1.0 / 60), 0.1, 1e-12);
    EXPECT_NEAR(FrameTime::lerpFactor(0.1, 1.0 / 30), 0.19, 1e-12);
    EXPECT_NEAR(FrameTime::lerpFactor(0.1, infinity), 0.1, 1e-12);
    EXPECT_EQ(FrameTime::lerpFactor(0.1, -1), 0);
    EXPECT_EQ(FrameTime::lerpFactor(1, 0), 1);
    EXPECT_EQ(FrameTime::lerpFactor(0, 1.0 / 60), 0);
    EXPECT_EQ(FrameTime::lerpFactor(-0.5, 1.0 / 60), 0);
    // 5 s is cut to 0.25 s, which is 15 frames of 1/60 s.
    EXPECT_NEAR(FrameTime::lerpFactor(0.1, 5), 1 - std::pow(0.9, 15), 1e-12);
}

TEST(MonotonicFrameClock, NeverGoesBackwards) {
    MonotonicFrameClock clock;
    double previous = clock.now();
    for (int i = 0; i < 1000; ++i) {
        const double next = clock.now();
        // Two readings in a row may be equal, so only a step back fails.
        ASSERT_GE(next, previous);
        previous = next;
    }
    EXPECT_GT(previous, 0);
}

}  // namespace
}  // namespace lumetra
