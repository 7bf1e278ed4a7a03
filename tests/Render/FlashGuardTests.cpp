/*
 * Exercises the flash detection on made-up brightness grids, with no GPU and no real clock. The
 * detector compares each grid of 144 cells with its baselines, records changes of direction as
 * timed events and answers accept or hold. The controller turns the time of the last hold into a
 * mode with log lines and change notices. The measurement slot passes readings on once each and
 * uses a generation number to refuse those from before a reset. Times are passed in as plain
 * seconds, so the limits can be hit exactly.
 */
#include "Render/FlashGuard.h"
#include "Render/FlashGuardController.h"
#include "Render/FlashGuardMeasurementSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using namespace FlashGuard;

std::vector<float> grid(float value) {
    return std::vector<float>(cellCount, value);
}

// The first `cells` cells at `changed`, the rest at `rest`.
std::vector<float> partly(int cells, float changed, float rest) {
    std::vector<float> g = grid(rest);
    std::fill_n(g.begin(), cells, changed);
    return g;
}

TEST(FlashGuardDetectorTest, TheFirstObservationPrimesTheBaselinesAndAccepts) {
    Detector detector;
    EXPECT_EQ(detector.observe(grid(0.7f), 0.5f, 1.0, true, false, true), Verdict::accept);
    EXPECT_EQ(detector.minLuma, grid(0.7f));
    EXPECT_EQ(detector.maxLuma, grid(0.7f));
    // A red share of 0.5 switches the red state on, but with nothing earlier to compare it with no
    // event is recorded.
    EXPECT_TRUE(detector.redOn);
    EXPECT_TRUE(detector.events.empty());
    EXPECT_FALSE(detector.lastDirection);
}

// Black and white alternating at 30 frames a second, frame 0 black.
std::vector<Verdict> alternation(int frames, bool enforcing, bool delayed, Detector& detector) {
    std::vector<Verdict> verdicts;
    for (int i = 0; i < frames; ++i) {
        // Frame i is stamped i / 30 s, so frame 31 comes exactly one second after frame 1. The red
        // share stays 0, which leaves brightness as the sole cause of transitions.
        verdicts.push_back(
            detector.observe(grid(i % 2 ? 1.0f : 0.0f), 0, i / 30.0, enforcing, delayed, true));
    }
    return verdicts;
}

TEST(FlashGuardDetectorTest, AlternationHoldsTheFrameThatWouldBeginAThirdFlashWithinASecond) {
    Detector detector;
    auto verdicts = alternation(34, true, false, detector);
    for (int i = 0; i < 34; ++i) {
        // Frame 0 primes, and frames 1 to 4 record four transitions, two full flashes. White at
        // frame 5 would start a third, so it is held and the baseline stays black, which is why
        // the black frames in between are accepted. At frame 31 the transition of frame 1 is one
        // second old and no longer counts.
        bool held = i % 2 == 1 && i >= 5 && i < 31;
        EXPECT_EQ(verdicts[std::size_t(i)], held ? Verdict::hold : Verdict::accept)
            << "frame " << i
            << (i % 2 ? ": white is held until the oldest transition is 1 s old"
                      : ": black matches the unchanged baseline");
    }
    // Frames 31 to 33 each found the oldest transition exactly 1 s old, expired, and recorded
    // their own.
    EXPECT_EQ(detector.events.size(), 4u);
    EXPECT_DOUBLE_EQ(detector.events.front(), 4 / 30.0);
    EXPECT_DOUBLE_EQ(detector.events.back(), 33 / 30.0);
}

TEST(FlashGuardDetectorTest, DelayedMeasurementsRecordTheSixthAndNonEnforcingOnesRecordAll) {
    Detector delayed;
    // Delayed means that the frame was already on screen when it was measured. Holding cannot undo
    // it, so frame 5 is recorded as well as held, and frames 1 to 6 leave six events.
    auto d = alternation(7, true, true, delayed);
    EXPECT_EQ(d[5], Verdict::hold);
    EXPECT_EQ(delayed.events.size(), 6u) << "the sixth transition and the black after it count";
    EXPECT_EQ(d[6], Verdict::hold) << "three complete flashes within the window";

    Detector blackoutFeed;
    // Without enforcement nothing is held, but the events are still kept: 12 frames give 11
    // transitions, as the first one primes.
    auto b = alternation(12, false, false, blackoutFeed);
    EXPECT_EQ(std::count(b.begin(), b.end(), Verdict::hold), 0);
    EXPECT_EQ(blackoutFeed.events.size(), 11u);

    // A transition whose frame was never shown is accepted and changes nothing.
    Detector unseen;
    unseen.observe(grid(0), 0, 0, true, true, true);
    EXPECT_EQ(unseen.observe(grid(1), 0, 0.1, true, true, false), Verdict::accept);
    EXPECT_TRUE(unseen.events.empty());
    // The baseline stays black, so a later white frame would still be measured as a change from
    // what was really shown.
    EXPECT_EQ(unseen.maxLuma, grid(0));
}

TEST(FlashGuardDetectorTest, TransitionsCountRedAreaAndTheOppositeOfTheLastDirection) {
    // One observation, with the last direction and the total number of events expected after it. A
    // total that does not grow means that the step was not counted.
    struct Step {
        std::vector<float> luma;
        float red;
        std::optional<Direction> direction;
        std::size_t events;
    };
    struct Case {
        std::string what;
        std::vector<Step> steps;
    };
    // 36 cells are a quarter of the 144, the smallest area that counts. The step from 0.6f to 0.7f
    // is slightly under 0.1 in float, so an exact comparison would miss it. Where enough cells
    // rise and enough fall at once, as with 40 each here, the opposite of the last direction is
    // recorded. In the slow rise 0.05 is too little, 0.1 counts, and further steps the same way
    // add no event.
    const std::vector<Case> cases = {
        {"red share rising then falling",
         {{grid(0.5f), 0.1f, std::nullopt, 0},
          {grid(0.5f), 0.3f, Direction::up, 1},
          {grid(0.5f), 0.2f, Direction::down, 2}}},
        {"brightening and darkening at once after a fall counts as up",
         {{grid(0.5f), 0, std::nullopt, 0},
          {grid(0.2f), 0, Direction::down, 1},
          {[] {
               auto g = grid(0.2f);
               std::fill_n(g.begin(), 40, 0.8f);
               std::fill_n(g.begin() + 40, 40, 0.0f);
               return g;
           }(),
           0, Direction::up, 2}}},
        {"36 cells up by a step of 0.1 within the tolerance",
         {{grid(0.6f), 0, std::nullopt, 0}, {partly(36, 0.7f, 0.6f), 0, Direction::up, 1}}},
        {"35 cells up by 0.5 is too small an area",
         {{grid(0.2f), 0, std::nullopt, 0}, {partly(35, 0.7f, 0.2f), 0, std::nullopt, 0}}},
        {"a slow rise counts once and moves the baseline on",
         {{grid(0.0f), 0, std::nullopt, 0},
          {grid(0.05f), 0, std::nullopt, 0},
          {grid(0.1f), 0, Direction::up, 1},
          {grid(0.2f), 0, Direction::up, 1},
          {grid(0.3f), 0, Direction::up, 1}}},
    };
    for (const Case& c : cases) {
        Detector detector;
        double at = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Steps are 0.05 s apart, so no event expires within a case, and with two events at
            // most none of the frames has to be held.
            EXPECT_EQ(detector.observe(s.luma, s.red, at += 0.05, true, false, true),
                      Verdict::accept)
                << c.what << ", step " << i;
            EXPECT_EQ(detector.lastDirection, s.direction) << c.what << ", step " << i;
            EXPECT_EQ(detector.events.size(), s.events) << c.what << ", step " << i;
        }
    }
}

TEST(FlashGuardDetectorTest, MalformedMeasurementsHoldAndLeaveTheDetectorAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Detector detector;
    detector.observe(grid(0), 0, 0, true, false, true);
    // This second call gives the detector an event and a direction, so that a wrongly cleared
    // state would show below.
    detector.observe(grid(1), 0, 0.1, true, false, true);
    const Detector before = detector;
    struct Case {
        std::vector<float> luma;
        float red;
        double at;
    };
    std::vector<float> withNaN = grid(0);
    withNaN[77] = nan;
    // One cell too few, a single NaN among good cells, an infinite red share and a NaN time. Each
    // is tested alone against the same detector, which works because none of them changes it.
    for (const Case& c : {Case{std::vector<float>(143, 0.0f), 0, 0.2}, Case{withNaN, 0, 0.2},
                          Case{grid(0), inf, 0.2}, Case{grid(0), 0, double(nan)}}) {
        EXPECT_EQ(detector.observe(c.luma, c.red, c.at, true, false, true), Verdict::hold);
        EXPECT_EQ(detector.events, before.events);
        EXPECT_EQ(detector.minLuma, before.minLuma);
        EXPECT_EQ(detector.lastDirection, before.lastDirection);
    }
}

// The clock given to the controller stays at 0, as the tests pass the time to refreshMode. The
// callbacks hold the fixture's address, so it must stay where it was built. Its order of members
// matters as well: the log exists before the controller that writes to it, and the subscription
// goes before the controller it listens to.
struct ControllerFixture {
    std::vector<std::string> logged;
    FlashGuard::Controller controller{true, [] { return 0.0; },
                                      [this](std::string_view t) { logged.emplace_back(t); }};
    int changes = 0;
    Subscription subscription = controller.objectWillChange().connect([this] { ++changes; });

    // Does what a held frame amounts to for the controller: count it, note the time, then refresh.
    // The mode does not change until the refresh.
    void holdAt(double t) {
        controller.gate.heldFrames += 1;
        controller.gate.lastHoldAt = t;
        controller.refreshMode(t);
    }
};

TEST(FlashGuardControllerTest, LimitsFromAHoldUntilOneAndAHalfSecondsAfterTheLast) {
    ControllerFixture f;
    EXPECT_EQ(f.controller.mode(), Mode::active);
    f.holdAt(10);
    EXPECT_EQ(f.controller.mode(), Mode::limiting);
    f.controller.refreshMode(11.4);
    EXPECT_EQ(f.controller.mode(), Mode::limiting);
    EXPECT_EQ(f.changes, 1);
    // The limit is inclusive: 11.4 is still within 1.5 s of the hold at 10, while at 11.5 the
    // limiting ends.
    f.controller.refreshMode(11.5);
    EXPECT_EQ(f.controller.mode(), Mode::active);
    EXPECT_EQ(f.changes, 2);
    EXPECT_EQ(f.logged,
              (std::vector<std::string>{"flash guard limiting: output held to the flash budget"}))
        << "the stop came 1.5 s after the last event: published, not logged";

    f.holdAt(20);
    // The mode is still limiting when this hold comes, so it adds no log line, but it moves the
    // end from 21.5 to 25.5.
    f.holdAt(24);
    f.controller.refreshMode(25.5);
    EXPECT_EQ(f.controller.mode(), Mode::active);
    // The lines are the starts at 10 and 20 and the stop at 25.5. That stop is logged because it
    // comes 5.5 s after the previous line.
    EXPECT_EQ(f.logged.size(), 3u);
    EXPECT_EQ(f.logged[2], "flash guard stopped limiting (active)");
    EXPECT_EQ(f.controller.diagnosticsLine(), "Flash guard: active, held 3 frames this session");
}

TEST(FlashGuardControllerTest, ADisabledGuardIsOverriddenForGood) {
    std::vector<std::string> logged;
    FlashGuard::Controller controller(
        false, [] { return 0.0; }, [&](std::string_view t) { logged.emplace_back(t); });
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(controller.mode(), Mode::overridden);
    // For an enabled guard a hold 0.1 s ago would mean limiting, so this shows that the override
    // comes first.
    controller.gate.lastHoldAt = 1;
    controller.refreshMode(1.1);
    EXPECT_EQ(controller.mode(), Mode::overridden);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(controller.diagnosticsLine(), "Flash guard: overridden, held 0 frames this session");
    EXPECT_EQ(modeName(Mode::limiting), "limiting");
}

TEST(FlashGuardMeasurementSlotTest, HandsOutEachMeasurementOnceAndDropsThoseOfAnOlderGeneration) {
    MeasurementSlot slot;
    EXPECT_FALSE(slot.takeNew());
    // The contents are 144 brightness values followed by 144 red shares. Half of the shares, 72,
    // are set to 1, which makes the mean 0.5.
    std::vector<float> contents(288, 0.25f);
    std::fill(contents.begin() + 144, contents.end(), 0.0f);
    std::fill_n(contents.begin() + 144, 72, 1.0f);
    slot.store(1, slot.generation(), contents);
    auto reading = slot.takeNew();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->frameIndex, 1);
    EXPECT_FLOAT_EQ(reading->luma[143], 0.25f);
    EXPECT_FLOAT_EQ(reading->red, 0.5f) << "the frame-wide share is the mean of the cells'";
    EXPECT_FALSE(slot.takeNew()) << "taken already";

    // The generation is read before the reset, as an encoder does that started its work earlier.
    // Storing under it afterwards is ignored.
    std::int64_t before = slot.generation();
    slot.reset();
    slot.store(2, before, contents);
    EXPECT_FALSE(slot.takeNew()) << "encoded before the reset";
    slot.store(3, slot.generation(), std::vector<float>(100, 0.0f));
    EXPECT_FALSE(slot.takeNew()) << "too few values";
    // The short contents were dropped without using up the index, so frame 3 can still be stored.
    slot.store(3, slot.generation(), contents);
    EXPECT_EQ(slot.takeNew()->frameIndex, 3);
}

}  // namespace
}  // namespace lumetra
