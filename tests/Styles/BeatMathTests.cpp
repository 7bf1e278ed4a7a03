/*
 * Pins the beat arithmetic to written-out numbers, with no GPU involved. Seconds become a position
 * in beats, and that position becomes either a triangular pulse or an interval index with a phase.
 * The last test runs the same steps through a clock snapshot, which takes the place of the tap
 * tempo while it is active.
 */
#include "Styles/BeatMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

TEST(BeatMath, TapTempoPositionCountsFromTheAnchor) {
    struct Case {
        double bpm, time, anchor, expected;
    };
    // At 120 bpm a beat lasts 0.5 s, so 0.25 s past the anchor is 0.5 beats. A time before the
    // anchor gives 0, and a bpm of 0, below 0 or NaN gives 1 beat in 60 s.
    for (auto c : {Case{120, 10.25, 10, 0.5}, Case{120, 10.5, 10, 1}, Case{120, 9, 10, 0},
                   Case{60, 3, 0, 3}, Case{0, 60, 0, 1}, Case{-50, 60, 0, 1}, Case{nan, 60, 0, 1},
                   Case{120, nan, 0, 0}, Case{120, 5, nan, 0}}) {
        EXPECT_DOUBLE_EQ(BeatMath::tapTempoPosition(c.bpm, c.time, c.anchor), c.expected)
            << c.bpm << " " << c.time << " " << c.anchor;
    }
    EXPECT_EQ(BeatMath::tapTempoPosition(120, inf, 0), inf);
}

TEST(BeatMath, PulseIsATriangleOverEachBeat) {
    struct Case {
        double position, pulse;
    };
    // Position -0.25 lies 0.75 into its beat, so it pulses 0.5 just as 3.75 does.
    for (auto c : {Case{0, 0}, Case{0.25, 0.5}, Case{0.5, 1}, Case{0.75, 0.5}, Case{1, 0},
                   Case{3.75, 0.5}, Case{-0.25, 0.5}, Case{inf, 0}, Case{-inf, 0}, Case{nan, 0}}) {
        EXPECT_DOUBLE_EQ(BeatMath::pulse(c.position), c.pulse) << c.position;
    }
}

TEST(BeatMath, IntervalGivesIndexAndPhase) {
    using I = BeatMath::Interval;
    struct Case {
        double position, beats;
        std::optional<I> expected;
    };
    // Position -1 over 4 beats is -0.25, which floors to index -1 and leaves phase 0.75. A
    // quotient of 2^62 is refused in either direction, while 2^61 still gives an index.
    for (const auto& c : {
             Case{9, 4, I{2, 0.25}},
             Case{8, 4, I{2, 0}},
             Case{0, 4, I{0, 0}},
             Case{-1, 4, I{-1, 0.75}},
             // Shorter than 1/32 beat (and 0, negative or NaN) counts as 1/32.
             Case{1, 0, I{32, 0}},
             Case{1.5 / 32, -2, I{1, 0.5}},
             Case{1, nan, I{32, 0}},
             Case{inf, 4, std::nullopt},
             Case{nan, 4, std::nullopt},
             Case{0x1p62 * 4, 4, std::nullopt},
             Case{-0x1p62 * 4, 4, std::nullopt},
             Case{0x1p61 * 4, 4, I{std::int64_t{1} << 61, 0}},
         }) {
        EXPECT_EQ(BeatMath::interval(c.position, c.beats), c.expected)
            << c.position << " / " << c.beats;
    }
}

TEST(BeatMath, ActiveClockLeadsAndAStoppedOneHasNoInterval) {
    const ClockSnapshot running{
        .bpm = 90, .positionBeats = 3.75, .playing = true, .isActive = true};
    // Tap tempo alone would put this frame at 0.5 beats.
    EXPECT_DOUBLE_EQ(BeatMath::position(running, 120, 10.25, 10), 3.75);
    EXPECT_DOUBLE_EQ(BeatMath::pulse(BeatMath::position(running, 120, 10.25, 10)), 0.5);
    // 3.75 / 2 = 1.875, so index 1 and phase 0.875.
    EXPECT_EQ(BeatMath::interval(running, 120, 10.25, 10, 2), (BeatMath::Interval{1, 0.875}));

    ClockSnapshot stopped = running;
    stopped.playing = false;
    EXPECT_DOUBLE_EQ(BeatMath::position(stopped, 120, 10.25, 10), 3.75);
    EXPECT_EQ(BeatMath::interval(stopped, 120, 10.25, 10, 4), std::nullopt);

    // An inactive clock, playing or not, leaves the tap tempo in charge.
    const ClockSnapshot idle{.positionBeats = 3.75, .playing = false, .isActive = false};
    EXPECT_DOUBLE_EQ(BeatMath::position(idle, 120, 10.25, 10), 0.5);
    // 4.5 s after the anchor is 9 beats, and 9 / 4 = 2.25.
    EXPECT_EQ(BeatMath::interval(idle, 120, 14.5, 10, 4), (BeatMath::Interval{2, 0.25}));
}

}  // namespace
}  // namespace lumetra
