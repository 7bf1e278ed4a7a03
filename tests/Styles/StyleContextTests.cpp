/*
 * Checks the beat arithmetic that looks rely on, by filling a StyleContext or a VisualizerFrame
 * with a tempo, an anchor and a clock snapshot and asking for the pulse or the interval. An active
 * clock overrides tempo and anchor; otherwise the beat is counted from the anchor. Broken numbers
 * must give defined results.
 */
#include "Styles/StyleContext.h"
#include "Visualizers/VisualizerFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

const ClockSnapshot inactiveClock{};
// Its tempo and phase differ from what the cases give by tempo and anchor, so a result shows which
// source was used. Phase 0.75 gives a pulse of 0.5.
const ClockSnapshot runningClock{
    .bpm = 90, .positionBeats = 3.75, .phase = 0.75, .playing = true, .isActive = true};
const ClockSnapshot stoppedClock{
    .bpm = 90, .positionBeats = 3.75, .phase = 0.75, .playing = false, .isActive = true};

// At 120 bpm a beat lasts 0.5 s: 0.125 s is a quarter beat with pulse 0.5, 0.25 s is half a beat
// with pulse 1, and 0.5 s is back at 0.
struct FrameCase {
    double bpm;
    double sinceAnchor;
    ClockSnapshot clock;
    double pulse;
};

// The style context and the visualizer frame share one notion of the beat.
const FrameCase pulseCases[] = {
    {120, 0.25, inactiveClock, 1},  {120, 0.5, inactiveClock, 0},  {120, 0.125, inactiveClock, 0.5},
    {120, -1, inactiveClock, 0},    {0, 15, inactiveClock, 0.5},   {-60, 15, inactiveClock, 0.5},
    {nan, 15, inactiveClock, 0.5},  {120, nan, inactiveClock, 0},  {inf, 0.25, inactiveClock, 0},
    {120, 0.25, runningClock, 0.5}, {300, 0.1, runningClock, 0.5}, {120, 0.25, stoppedClock, 0.5},
};

// Works for both types because they name these fields alike. The expected pulse is not copied, and
// the anchor of 100 makes a calculation that forgets to subtract it fail.
template <typename Frame>
Frame frameAt(const FrameCase& c) {
    Frame frame;
    frame.bpm = c.bpm;
    frame.beatAnchorTime = 100;
    frame.time = 100 + c.sinceAnchor;
    frame.clock = c.clock;
    return frame;
}

TEST(StyleContext, BeatPulseFollowsTheClockWhileActiveElseTheTapTempo) {
    for (const auto& c : pulseCases) {
        EXPECT_DOUBLE_EQ(frameAt<StyleContext>(c).beatPulse(), c.pulse)
            << "bpm " << c.bpm << " since anchor " << c.sinceAnchor << " clock "
            << c.clock.isActive;
        EXPECT_DOUBLE_EQ(frameAt<VisualizerFrame>(c).beatPulse(), c.pulse)
            << "bpm " << c.bpm << " since anchor " << c.sinceAnchor << " clock "
            << c.clock.isActive;
    }
}

TEST(StyleContext, BeatIntervalIsNoneWhileAnActiveClockIsStopped) {
    using I = BeatMath::Interval;
    // Beat 9 in steps of 4 is 2.25, so interval 2 at 0.25. A step of 0 acts as 1/32 of a beat,
    // which gives 9 times 32, or 288. The running clock at 3.75 gives 3.75 / 4 = 0.9375.
    struct Case {
        double sinceAnchor;
        ClockSnapshot clock;
        double beats;
        std::optional<I> expected;
    };
    // At 120 bpm, 4.5 s after the anchor is beat 9.
    for (const auto& c : {
             Case{4.5, inactiveClock, 4, I{2, 0.25}},
             Case{4.5, inactiveClock, 0, I{288, 0}},
             Case{4.5, runningClock, 4, I{0, 0.9375}},
             Case{4.5, stoppedClock, 4, std::nullopt},
             Case{nan, inactiveClock, 4, I{0, 0}},
         }) {
        auto ctx = frameAt<StyleContext>({120, c.sinceAnchor, c.clock, 0});
        EXPECT_EQ(ctx.beatInterval(c.beats), c.expected)
            << c.sinceAnchor << " " << c.clock.isActive << " " << c.beats;
    }
    // An infinite tempo gives no interval at all, unlike a NaN time, which gives the first
    // interval at its start.
    auto ctx = frameAt<StyleContext>({inf, 1, inactiveClock, 0});
    EXPECT_EQ(ctx.beatInterval(4), std::nullopt);
}

TEST(VisualizerFrame, UnitScaleComesFromTheExtentWidth) {
    VisualizerFrame frame;
    frame.extent = {0, 0, 3840, 2160};
    // The scale is relative to a width of 1920, so 3840 gives 2. A width of zero gives 1, so
    // lengths multiplied by it do not vanish.
    EXPECT_DOUBLE_EQ(frame.unitScale(), 2);
    frame.extent = {0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(frame.unitScale(), 1);
    EXPECT_DOUBLE_EQ(StyleContext{}.unitScale, 1);
    // A context made with defaults already has a list of recent triggers to point to, so it can be
    // read without a null check.
    EXPECT_TRUE(StyleContext{}.triggers.recent->empty());
}

}  // namespace
}  // namespace lumetra
