/*
 * Drives a ClockBus through its two writers, the outside clock and the audio analysis, and checks
 * which one wins, how position and phase are worked out, and what is refused. No real time passes:
 * the bus reads uptime and wall time from values that the fixture moves by hand. An update sets an
 * anchor, and a snapshot extrapolates from it to the uptime it is asked about, while getters such
 * as positionBeats() and phase() return what was last published. The two views differ on purpose,
 * so several tests check both.
 */
#include "Audio/ClockBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace lumetra {
namespace {

// Uptime and wall clock moved together by the test.
struct TestClocks {
    double uptime = 100.0;
    std::chrono::system_clock::time_point wall =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));

    // Both clocks move by the same amount, so an interval comes out the same on either, up to the
    // resolution of the wall clock.
    void advance(double seconds) {
        uptime += seconds;
        wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
};

class ClockBusTest : public ::testing::Test {
protected:
    TestClocks clocks;
    // The lambdas read the fixture's clocks at call time, so advance() is seen without telling the
    // bus. Declaration order matters: clocks is built before the bus that reads it, and
    // subscription, declared last, is destroyed before the bus and the counter it increments.
    ClockBus clock{[this] { return clocks.uptime; }, [this] { return clocks.wall; }};
    int notifications = 0;
    Subscription subscription = clock.objectWillChange().connect([this] { ++notifications; });
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST_F(ClockBusTest, StartsStoppedAtOneTwentyAndInactive) {
    EXPECT_EQ(clock.snapshot(clocks.uptime), (ClockSnapshot{120, 0, 0, false, false}));
    EXPECT_EQ(clock.source(), ClockBus::Source::external);
}

TEST_F(ClockBusTest, ExtrapolatesPositionAndPhaseFromTheAnchor) {
    // 120 bpm, anchored at position 4.0, phase 0.0 at uptime 100 s.
    ASSERT_TRUE(clock.updateFromExternal(120, 4.0, 0.0, true));
    struct Case {
        double at;
        double position;
        double phase;
    };
    // At 120 bpm a second is 2 beats: 100.625 is 0.625 s after the anchor, so 4.0 + 1.25 = 5.25
    // with phase 0.25. A time before the anchor, or one that is not finite, gives the anchor
    // itself rather than running backwards or spreading NaN.
    const Case cases[] = {
        {100.25, 4.5, 0.5},    {101.0, 6.0, 0.0}, {100.0, 4.0, 0.0}, {99.0, 4.0, 0.0},
        {100.625, 5.25, 0.25}, {nan, 4.0, 0.0},   {inf, 4.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const auto snapshot = clock.snapshot(c.at);
        EXPECT_DOUBLE_EQ(snapshot.positionBeats, c.position);
        EXPECT_DOUBLE_EQ(snapshot.phase, c.phase);
        EXPECT_TRUE(snapshot.playing);
        EXPECT_EQ(snapshot.bpm, 120);
    }
    // The published position is the one given, not the extrapolated one.
    EXPECT_EQ(clock.positionBeats(), 4.0);
}

TEST_F(ClockBusTest, StoppedClockHoldsItsAnchorWhateverTheTime) {
    ASSERT_TRUE(clock.updateFromExternal(90, 3.0, 0.4, false));
    // Before, at and after the anchor. Were the clock running, 1000.0 would add 900 s * 1.5 = 1350
    // beats.
    for (double at : {50.0, 100.0, 1000.0}) {
        const auto snapshot = clock.snapshot(at);
        EXPECT_EQ(snapshot.positionBeats, 3.0);
        EXPECT_DOUBLE_EQ(snapshot.phase, 0.4);
        EXPECT_FALSE(snapshot.playing);
    }
}

TEST_F(ClockBusTest, ExternalUpdateFormsOfPositionAndPhase) {
    struct Case {
        const char* name;
        std::optional<double> position;
        // A phase without a position moves the clock to the nearest position with that fraction.
        // From 7.9, phase 0.25 could mean 7.25 or 8.25; 8.25 is only 0.35 away, so it wins.
        std::optional<double> phase;
        double anchorPosition;  // snapshot at the update's time
        double anchorPhase;
        // Differs from anchorPhase when the input clamps to 1.0: the published phase keeps 1.0,
        // while the snapshot wraps it to 0.0.
        double publishedPhase;
    };
    // Before each case the clock runs at 120 bpm from position 7.9 (phase 0.9).
    const Case cases[] = {
        {"neither: keeps running where it was", std::nullopt, std::nullopt, 7.9, 0.9, 0.9},
        {"position only: phase from its fraction", 12.25, std::nullopt, 12.25, 0.25, 0.25},
        {"negative position wraps upward", -0.25, std::nullopt, -0.25, 0.75, 0.75},
        {"both: taken as given", 3.0, 0.6, 3.0, 0.6, 0.6},
        {"both: phase clamped", 3.0, 1.7, 3.0, 0.0, 1.0},
        {"both: negative phase clamped to 0", 3.0, -0.2, 3.0, 0.0, 0.0},
        {"phase only: moves forward to 8.25", std::nullopt, 0.25, 8.25, 0.25, 0.25},
        {"phase only: moves back to 7.75", std::nullopt, 0.75, 7.75, 0.75, 0.75},
        {"phase only: 1.0 counts as 0 for the position", std::nullopt, 1.0, 8.0, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for each case, so that no anchor or published phase carries over from the case
        // before.
        ClockBus bus([this] { return clocks.uptime; }, [this] { return clocks.wall; });
        ASSERT_TRUE(bus.updateFromExternal(120, 7.9, std::nullopt, true));
        // No time passes between the two updates, so the second one finds the clock at exactly
        // 7.9.
        clocks.advance(0);
        ASSERT_TRUE(bus.updateFromExternal(120, c.position, c.phase, true));
        const auto snapshot = bus.snapshot(clocks.uptime);
        // A tolerance is needed because 7.9 has no exact binary form, so its fraction is not quite
        // the double 0.9.
        EXPECT_NEAR(snapshot.positionBeats, c.anchorPosition, 1e-12);
        EXPECT_NEAR(snapshot.phase, c.anchorPhase, 1e-12);
        EXPECT_NEAR(bus.phase(), c.publishedPhase, 1e-12);
    }
}

TEST_F(ClockBusTest, ExternalUpdateWithoutPositionKeepsRunningAtTheNewTempo) {
    ASSERT_TRUE(clock.updateFromExternal(120, 0.0, 0.0, true));
    clocks.advance(1.0);  // 2 beats at 120
    // The beats already run must be banked at the old tempo before the new one applies: 2 beats at
    // 120, then 1 at 60, make 3. Applying 60 to the whole 2 s would give 2.
    ASSERT_TRUE(clock.updateFromExternal(60, std::nullopt, std::nullopt, true));
    EXPECT_EQ(clock.positionBeats(), 0.0);  // published position unchanged
    clocks.advance(1.0);                    // 1 beat at 60
    EXPECT_DOUBLE_EQ(clock.snapshot(clocks.uptime).positionBeats, 3.0);
}

TEST_F(ClockBusTest, AudioTakesOverOnlyAfterTheOutsideClockFallsSilent) {
    ASSERT_TRUE(clock.updateFromExternal(128, 0.0, 0.0, true));
    EXPECT_TRUE(clock.snapshot(clocks.uptime).isActive);

    clocks.advance(1.0);
    // One second of silence is not enough. A refused update returns false and leaves source and
    // tempo alone.
    EXPECT_FALSE(clock.updateFromAudio(100, 10.0, 0.0));
    EXPECT_EQ(clock.source(), ClockBus::Source::external);
    EXPECT_EQ(clock.bpm(), 128);

    clocks.advance(0.5);  // exactly 1.5 s after the outside clock
    // The limit itself counts as silent: at 1.5 s the clock is inactive and audio may take over.
    // The sums 101.0 and 101.5 are exact in binary, so this does hit the boundary.
    EXPECT_FALSE(clock.snapshot(clocks.uptime).isActive);
    EXPECT_TRUE(clock.updateFromAudio(100, 10.0, 0.5));
    EXPECT_EQ(clock.source(), ClockBus::Source::audio);
    EXPECT_EQ(clock.bpm(), 100);
    EXPECT_TRUE(clock.snapshot(clocks.uptime).isActive);

    // Audio keeps writing while it is the source, however recent its last update.
    clocks.advance(0.1);
    EXPECT_TRUE(clock.updateFromAudio(101, 10.2, 0.7));
    EXPECT_EQ(clock.bpm(), 101);

    // An outside clock takes the clock back at once.
    clocks.advance(0.1);
    // A stopped outside clock still claims the source and still counts as active, so the audio
    // update that follows is refused.
    ASSERT_TRUE(clock.updateFromExternal(140, std::nullopt, std::nullopt, false));
    EXPECT_EQ(clock.source(), ClockBus::Source::external);
    EXPECT_FALSE(clock.updateFromAudio(100, 11.0, 0.0));

    // Steps of 0.1 are inexact, so the limit is bracketed at 1.49 s and 1.51 s instead of being
    // hit exactly.
    clocks.advance(1.49);
    EXPECT_TRUE(clock.snapshot(clocks.uptime).isActive);
    clocks.advance(0.02);
    EXPECT_FALSE(clock.snapshot(clocks.uptime).isActive);
}

TEST_F(ClockBusTest, AudioUpdateStartsTheClockAndClampsPhase) {
    // No outside clock has been heard yet, so audio is accepted at once, although the source
    // starts as external.
    ASSERT_TRUE(clock.updateFromAudio(120, 2.0, 1.4));
    EXPECT_TRUE(clock.playing());
    EXPECT_EQ(clock.phase(), 1.0);
    EXPECT_EQ(clock.snapshot(clocks.uptime).phase, 0.0);
    clocks.advance(0.25);
    EXPECT_DOUBLE_EQ(clock.snapshot(clocks.uptime).positionBeats, 2.5);
}

TEST_F(ClockBusTest, NonFiniteInputsNeverEnterTheClock) {
    ASSERT_TRUE(clock.updateFromExternal(120, 4.0, 0.0, true));
    clocks.advance(2.0);  // let the audio through, were it finite
    const auto before = clock.snapshot(clocks.uptime);
    const double bpmBefore = clock.bpm();
    // The setup update notified too; only what the refused updates cause should count.
    notifications = 0;

    struct External {
        double bpm;
        std::optional<double> position;
        std::optional<double> phase;
    };
    // One bad field refuses the whole update, even when the others are usable.
    const External externals[] = {
        {nan, std::nullopt, std::nullopt},
        {inf, 1.0, 0.0},
        {-inf, 1.0, std::nullopt},
        {120, nan, std::nullopt},
        {120, inf, 0.5},
        {120, std::nullopt, nan},
        {120, 1.0, -inf},
        {120, std::nullopt, inf},
    };
    for (const auto& e : externals) {
        // Passing playing as false makes a partly applied update visible: it would stop the
        // running clock and fail the snapshot comparison below.
        EXPECT_FALSE(clock.updateFromExternal(e.bpm, e.position, e.phase, false));
    }
    const double audio[][3] = {{nan, 1, 0}, {120, inf, 0}, {120, 1, nan}, {-inf, 1, 0}};
    for (const auto& a : audio) {
        EXPECT_FALSE(clock.updateFromAudio(a[0], a[1], a[2]));
    }
    EXPECT_EQ(clock.snapshot(clocks.uptime), before);
    EXPECT_EQ(clock.bpm(), bpmBefore);
    EXPECT_EQ(clock.source(), ClockBus::Source::external);
    EXPECT_EQ(notifications, 0);
}

TEST_F(ClockBusTest, PublishesOnlyFieldsThatChanged) {
    ASSERT_TRUE(clock.updateFromExternal(120, 4.0, 0.0, true));
    // bpm unchanged, position 0 -> 4, phase unchanged, playing false -> true, source unchanged.
    EXPECT_EQ(notifications, 2);

    notifications = 0;
    // Accepted but silent: no time has passed, so the values worked out equal those already
    // published.
    ASSERT_TRUE(clock.updateFromExternal(120, std::nullopt, std::nullopt, true));
    EXPECT_EQ(notifications, 0);

    ASSERT_TRUE(clock.updateFromExternal(120, 4.0, 0.5, true));
    EXPECT_EQ(notifications, 1);  // only the phase
}

TEST(ClockBusPhase, WrapAndClamp) {
    // Wrapping gives a range from 0 up to but not including 1. Adding 1 to -1e-17 rounds to
    // exactly 1.0 in a double, which is why that case expects 0.0.
    const double wraps[][2] = {{0.0, 0.0},    {0.25, 0.25}, {1.0, 0.0},  {3.75, 0.75},
                               {-0.25, 0.75}, {-1.0, 0.0},  {-2.5, 0.5}, {-1e-17, 0.0}};
    for (const auto& w : wraps) {
        EXPECT_DOUBLE_EQ(ClockBus::wrapPhase(w[0]), w[1]) << w[0];
    }
    // Clamping, unlike wrapping, keeps 1.0 as a valid result. NaN becomes 1.0 here, though the
    // update calls refuse it before it could be published.
    const double clamps[][2] = {{0.5, 0.5}, {1.0, 1.0}, {1.5, 1.0}, {-0.1, 0.0}, {nan, 1.0}};
    for (const auto& c : clamps) {
        EXPECT_EQ(ClockBus::clampPhase(c[0]), c[1]) << c[0];
    }
}

}  // namespace
}  // namespace lumetra
