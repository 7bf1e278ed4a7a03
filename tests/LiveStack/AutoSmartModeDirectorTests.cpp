/*
 * Drives the automatic director tick by tick and checks when it acts, which cameras and looks it
 * chooses, and what it leaves behind when switched off. Fake cameras and beats supply the input, a
 * manual queue supplies the time, and scripted or seeded draws replace chance. Each tick moves the
 * clock and then steps the director, which counts bars and acts once its target and a minimum gap
 * have both been reached. The effects of an action are read from the pipeline's enabled sets and
 * from the recorded camera programs. Several tests replace the fake cameras with the adapter over
 * a real receiver.
 */
#include "LiveStack/AutoSmartModeDirector.h"
#include "TestSupport/TestReceiver.h"

#include "Effects/CameraMovementEffect.h"
#include "LiveStack/AutoSmartModeLibrarySettings.h"
#include "Receiver/RoomReceiver.h"
#include "Styles/PipelineTestLooks.h"
#include "TestSupport/LogCapture.h"
#include "UI/AutoSmart/AutoSmartAdapters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <random>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using IDSet = StylePipeline::IDSet;
using Transition = AutoSmartCameras::Transition;
namespace Settings = AutoSmartModeLibrarySettings;

// A look with a cost of its own.
template <typename Base>
class Costed : public Base {
public:
    Costed(std::string id, std::shared_ptr<testing::LookLog> log, PerformanceCost cost)
        : Base(std::move(id), std::move(log)), cost_(cost) {}
    PerformanceCost performanceCost() const override { return cost_; }
    bool isVisibleInLibrary() const override { return visible; }
    bool visible = true;

private:
    PerformanceCost cost_;
};

// Cameras are described by plain fields. An identity that appears in none of the sets is
// connected, running, fresh, fixed and able to receive frames, so a test names just the
// exceptions.
struct FakeCameras final : AutoSmartCameras {
    struct Program {
        std::string identity;
        Transition transition;
        double at;
    };

    bool available() const override { return true; }
    std::vector<std::string> orderedCameraIDs() const override { return cameras; }
    std::optional<std::string> activeCameraIdentity() const override { return active; }
    std::optional<SourceStatus> sourceStatus(std::string_view identity) const override {
        // The map's default comparison cannot look up a string_view, so a string is made first. An
        // identity without an entry has no status, which is different from being offline.
        const auto found = statuses.find(std::string(identity));
        return found == statuses.end() ? std::nullopt : std::optional(found->second);
    }
    bool isConnected(std::string_view identity) const override {
        return !disconnected.contains(identity);
    }
    bool isPaused(std::string_view identity) const override { return paused.contains(identity); }
    double now() const override { return 7; }
    // The time must be the 7 that now() returns. A caller that passed the queue's time instead
    // would find its cameras stale.
    bool isCameraFresh(std::string_view identity, double at) const override {
        return at == 7 && !stale.contains(identity);
    }
    Role cameraRole(std::string_view identity) const override {
        return dynamic.contains(identity) ? Role::dynamic : Role::fixed;
    }
    std::optional<std::string> pinnedIdentity() const override { return pinned; }
    bool canReceiveFrames(std::string_view identity) const override {
        return !blocked.contains(identity);
    }
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          Transition transition) override {
        // These checks run in each test that uses the fake: a program has exactly one camera, and
        // it is not the one already active.
        EXPECT_THAT(identities, ElementsAre(primary));
        EXPECT_NE(primary, active) << "switched to the program camera itself";
        active = primary;
        // The time is 0 until a clock is set; SetUp installs the queue's clock, which lets tests
        // measure the space between switches.
        programs.push_back({primary, transition, clock ? clock() : 0});
    }
    void clearActiveCameraState() override {
        active.reset();
        ++clears;
    }

    std::vector<std::string> cameras;
    std::optional<std::string> active;
    std::map<std::string, SourceStatus> statuses;
    IDSet disconnected, paused, stale, dynamic, blocked;
    std::optional<std::string> pinned;
    std::vector<Program> programs;
    int clears = 0;
    std::function<double()> clock;
};

// Nothing here moves on its own: the beat count stays where a test puts it. At the default 120 BPM
// a bar of four beats lasts 2 s. While the grid is not stable, the director counts on its own
// clock.
struct FakeBeats final : AutoSmartBeats {
    bool available() const override { return true; }
    bool hasStableGrid() const override { return stable; }
    long beatCount() const override { return beats; }
    double bpm() const override { return tempo; }
    double energy() const override { return level; }
    double onsetLevel() const override { return onset; }

    bool stable = false;
    long beats = 0;
    double tempo = 120;
    double level = 0;
    double onset = 0;
};

class AutoSmartDirectorTest : public testing::PipelineFixture {
protected:
    testing::TestCatalogue looks;
    // The random range function returns its lower bound, so the camera movement adds no chance of
    // its own.
    std::shared_ptr<CameraMovementEffect> movement =
        std::make_shared<CameraMovementEffect>([](double low, double) { return low; });
    std::shared_ptr<FakeCameras> cameras = std::make_shared<FakeCameras>();
    std::shared_ptr<FakeBeats> beats = std::make_shared<FakeBeats>();
    // Draws: scripted ones first, then `fallback`, or the seeded generator when it is negative.
    std::deque<double> draws;
    double fallback = 0.5;
    // The fixed seed makes a test that uses the generator repeat the same sequence on each run.
    std::mt19937_64 generator{54};
    std::shared_ptr<AutoSmartModeDirector> director;
    std::shared_ptr<StylePipeline> pipeline;

    void SetUp() override {
        PipelineFixture::SetUp();
        cameras->clock = queue->clock();
        for (auto [id, cost] : std::vector<std::pair<std::string, PerformanceCost>>{
                 {"passthrough", PerformanceCost::low},
                 {"bloom", PerformanceCost::low},
                 {"film-grain", PerformanceCost::low},
                 {"desaturate", PerformanceCost::medium},
                 {"posterize", PerformanceCost::medium},
                 {"halftone", PerformanceCost::medium},
                 {"thermal", PerformanceCost::high},
                 {"mirror-h", PerformanceCost::low},
                 {"mirror-v", PerformanceCost::low},
                 {"quad-mirror", PerformanceCost::low},
                 {"kaleidoscope", PerformanceCost::low}}) {
            // The costs matter to the pool tests, which expect low-cost looks to be preferred and
            // high-cost ones to be left out.
            looks.style(std::make_shared<Costed<testing::TestStyle>>(id, log, cost));
        }
        for (auto [id, cost] : std::vector<std::pair<std::string, PerformanceCost>>{
                 {"viz-ghost-echo-wall", PerformanceCost::low},
                 {"viz-wireframe-pressure", PerformanceCost::low},
                 {"viz-medium", PerformanceCost::medium},
                 {"viz-heavy", PerformanceCost::high}}) {
            looks.visualizer(std::make_shared<Costed<testing::TestVisualizer>>(id, log, cost));
        }
        // The draw function captures the fixture, so the director must not draw after the fixture
        // is gone. The look pools that pools() saves reach the director through these same
        // defaults.
        director = std::make_shared<AutoSmartModeDirector>(
            AutoSmartModeDirector::Dependencies{.queue = queue.get(),
                                                .now = queue->clock(),
                                                .draw = [this] { return draw(); },
                                                .defaults = &defaults});
        looks.effect(movement).effect(makeEffect("grade")).effect(director);
        pipeline = std::shared_ptr<StylePipeline>(build(looks.catalogue));
        // The pipeline is built from a catalogue that contains the director, so the director can
        // be given its pipeline only afterwards.
        director->setPipeline(pipeline);
        director->setReceiver(cameras);
        director->setAudio(beats);
    }

    double draw() {
        if (!draws.empty()) {
            const double r = draws.front();
            draws.pop_front();
            return r;
        }
        // Zero is a valid constant draw; only a negative value selects the generator.
        return fallback >= 0 ? fallback : std::uniform_real_distribution<double>(0, 1)(generator);
    }

    void setEnabled(bool on) {
        // Starts from the present set, so that switching the director on or off leaves the other
        // effects alone.
        auto effects = pipeline->enabledEffectIDs();
        if (on) {
            effects.emplace("auto-smart-mode");
        } else {
            effects.erase("auto-smart-mode");
        }
        pipeline->setEnabledEffectIDs(effects);
    }
    // Ticks by hand; the tests of the timer start it.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // The clock moves first, so the step sees the new time. The director's timer is not
            // running here, so one loop is one step.
            queue->advance(AutoSmartModeDirector::tickInterval);
            director->step();
        }
    }
    void run(double seconds) {
        // Rounds to whole ticks. Plain truncation could lose one when the division ends just under
        // a whole number.
        tick(int(std::lround(seconds / AutoSmartModeDirector::tickInterval)));
    }
    void pools(std::vector<std::string> styles, std::vector<std::string> visualizers) {
        // Replaces both pools at once, styles first and visualizers second.
        Settings::save(defaults, {std::move(styles), std::move(visualizers)});
    }
};

TEST_F(AutoSmartDirectorTest, TheDirectorIsAHiddenPassThroughEffect) {
    EXPECT_EQ(AutoSmartModeDirector::in(*pipeline), director);
    EXPECT_FALSE(director->isVisibleInLibrary());
    std::vector<std::string> ids;
    for (const auto& p : director->parameters()) {
        ids.push_back(p.id);
        EXPECT_TRUE(p.isVisibleInLibrary);
        EXPECT_EQ(p.get(), p.originalDefault);
    }
    EXPECT_THAT(ids, ElementsAre("sensitivity", "avgSwitchSeconds", "effectIntensity", "allowZoom",
                                 "changeLooks", "boldLooks"));
    // Disabled, a tick touches nothing.
    tick(90);
    EXPECT_EQ(director->phase(), AutoSmartModeDirector::Phase::idle);
    EXPECT_FALSE(pipeline->enabledEffectIDs().contains("camera-movement"));
}

TEST_F(AutoSmartDirectorTest, AStableGridCountsEveryBarPassedAndActsAtOnce) {
    cameras->cameras = {"A", "B", "C"};
    cameras->active = "A";
    beats->stable = true;
    // Enabling at beat 13 means that one tick finds four boundaries at once. The missed bars are
    // all counted, so the first action comes on that very tick.
    beats->beats = 13;
    setEnabled(true);
    tick();
    // Boundaries at 0, 4, 8 and 12 reach the initial target of 4 bars.
    EXPECT_EQ(director->actionCount(), 1);
    ASSERT_EQ(cameras->programs.size(), 1u);
    // A completed action puts the count back to zero, and the bars that led to it are not carried
    // over.
    EXPECT_EQ(director->barsSinceSwitch(), 0);
    EXPECT_EQ(director->phase(), AutoSmartModeDirector::Phase::directing);
}

TEST_F(AutoSmartDirectorTest, TheInternalClockCountsBarsAtThePipelineTempo) {
    cameras->cameras = {"A", "B"};
    cameras->active = "A";
    director->avgSwitchSeconds = 40;  // keep the target out of reach
    setEnabled(true);
    tick();
    EXPECT_EQ(director->barsSinceSwitch(), 1);  // beat 0
    // At 120 BPM a bar lasts 2 s from the first tick. After 1.9 s the next boundary is still
    // ahead, and 0.2 s later it has passed.
    run(1.9);
    EXPECT_EQ(director->barsSinceSwitch(), 1);
    run(0.2);
    EXPECT_EQ(director->barsSinceSwitch(), 2);
    run(2.0);
    EXPECT_EQ(director->barsSinceSwitch(), 3);
    run(2.0);  // the fourth bar: the first action
    EXPECT_EQ(director->actionCount(), 1);
    EXPECT_EQ(director->barsSinceSwitch(), 0);
    run(2.0);
    EXPECT_EQ(director->barsSinceSwitch(), 1);
    run(1.0);
    // A tap makes its instant beat 0, a boundary of its own.
    pipeline->setTappedTempo(120);
    tick();
    EXPECT_EQ(director->barsSinceSwitch(), 1);
    run(1.0);
    // The old grid would have reached a boundary about 0.9 s after the tap. A count still at 1
    // shows that bars now run from the tap, and the next one comes 2 s after it.
    EXPECT_EQ(director->barsSinceSwitch(), 1);
    run(1.1);
    EXPECT_EQ(director->barsSinceSwitch(), 2);
}

TEST_F(AutoSmartDirectorTest, TempoBarsAndGapFollowTheParameters) {
    struct Case {
        double avgSwitch, tempo;
        std::int64_t bars;
    };
    // The average is seconds times tempo divided by 240, rounded: 14 s at 120 BPM gives 7. Tempos
    // below 40 count as 40, so 30 BPM gives 14 * 40 / 240 = 2.33, or 2. NaN gives the same 2, and
    // 4 s at 40 BPM rounds 0.67 up to 1.
    for (const Case& c : std::vector<Case>{{14, 120, 7},
                                           {14, 30, 2},
                                           {14, std::nan(""), 2},
                                           {4, 200, 3},
                                           {4, 40, 1},
                                           {40, 300, 50}}) {
        EXPECT_EQ(AutoSmartModeDirector::averageBars(c.avgSwitch, c.tempo), c.bars)
            << c.avgSwitch << " s at " << c.tempo;
    }
    EXPECT_EQ(AutoSmartModeDirector::effectiveTempo(30), 40);
    // The gap shrinks evenly from 8 s at sensitivity 0 to 3 s at 1, so 0.6 gives 8 - 3 = 5.
    EXPECT_DOUBLE_EQ(AutoSmartModeDirector::minimumGap(1), 3);
    EXPECT_DOUBLE_EQ(AutoSmartModeDirector::minimumGap(0), 8);
    EXPECT_DOUBLE_EQ(AutoSmartModeDirector::minimumGap(0.6), 5);

    // At 200 BPM, 4 s gives targets of 2, 3 or 4 bars.
    cameras->cameras = {"A"};
    beats->stable = true;
    beats->tempo = 200;
    director->avgSwitchSeconds = 4;
    setEnabled(true);
    std::set<std::int64_t> targets;
    for (double r : {0.1, 0.5, 0.9}) {
        // The beat count stands still here, so time passes without new bars and only the gap runs
        // out.
        run(10);  // past the gap
        // The style and visualizer picks, then the target.
        draws = {0.5, 0.5, r};
        // Forty beats are ten bars, more than the largest possible target of 4, so the next tick
        // acts and draws a new target.
        beats->beats += 40;
        tick();
        targets.insert(director->targetBars());
    }
    EXPECT_EQ(targets, (std::set<std::int64_t>{2, 3, 4}));
}

TEST_F(AutoSmartDirectorTest, TheGapHoldsActionsApartWhileBarsKeepCounting) {
    for (double sensitivity : {1.0, 0.0}) {
        SCOPED_TRACE(sensitivity);
        cameras->cameras = {"A"};
        beats->stable = true;
        director->sensitivity = sensitivity;
        director->avgSwitchSeconds = 4;  // 2 bars at 120 BPM: targets of 1 to 3
        setEnabled(true);
        fallback = 0;  // target 1 bar
        std::vector<double> actions;
        // The action count carries on from the previous round, so the starting value is read again
        // and not taken as zero.
        std::int64_t lastCount = director->actionCount();
        for (int i = 0; i < 30 * 30; ++i) {
            // Fifteen ticks make a beat of half a second. Whole-number division holds the count
            // steady between beats, and it starts again from 0 in the second round.
            beats->beats = i / 15;  // 120 BPM
            tick();
            if (director->actionCount() != lastCount) {
                lastCount = director->actionCount();
                actions.push_back(queue->now());
            }
        }
        ASSERT_GE(actions.size(), 3u);
        for (std::size_t i = 1; i < actions.size(); ++i) {
            EXPECT_GE(actions[i] - actions[i - 1], AutoSmartModeDirector::minimumGap(sensitivity));
            // With a target of one bar the gap is what holds an action back. After it ends, the
            // next boundary is at most one 2 s bar away; the extra 0.1 allows for the tick.
            EXPECT_LT(actions[i] - actions[i - 1],
                      AutoSmartModeDirector::minimumGap(sensitivity) + 2.1);
        }
        setEnabled(false);
        // The director notices on its next tick that it was switched off, so this tick lets the
        // following round start from idle.
        tick();
    }
}

TEST_F(AutoSmartDirectorTest, OneCameraMakesEveryActionALookChange) {
    cameras->cameras = {"A"};
    cameras->active = "A";
    beats->stable = true;
    setEnabled(true);
    // Beat 16 gives five boundaries, at 0, 4, 8, 12 and 16, which is past the initial target of 4.
    beats->beats = 16;
    tick();
    EXPECT_EQ(director->actionCount(), 1);
    // There is no second camera to switch to, so even the first action turns into a look change:
    // one style other than the passthrough, and one visualizer.
    EXPECT_TRUE(cameras->programs.empty());
    EXPECT_EQ(pipeline->enabledStyleIDs().size(), 1u);
    EXPECT_FALSE(pipeline->enabledStyleIDs().contains("passthrough"));
    EXPECT_EQ(pipeline->enabledVisualizerIDs().size(), 1u);
}

TEST_F(AutoSmartDirectorTest, WithChangeLooksOffAndOneCameraNothingEverHappens) {
    cameras->cameras = {"A"};
    cameras->active = "A";
    // A value just under one half counts as off.
    director->changeLooks = 0.49;
    setEnabled(true);
    run(60);
    EXPECT_TRUE(cameras->programs.empty());
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    // Sixty seconds hold about 30 bars. The count has not been reset because no action was
    // completed, and the time of the last switch stays at 0 for the same reason.
    EXPECT_GE(director->barsSinceSwitch(), 29);
    EXPECT_EQ(director->lastSwitchAt(), 0);
}

TEST_F(AutoSmartDirectorTest, APinnedCameraDefersTheLookChangeToTheEvenAction) {
    cameras->cameras = {"A", "B", "C"};
    cameras->active = "A";
    cameras->pinned = "A";
    beats->stable = true;
    setEnabled(true);
    beats->beats = 16;
    tick();
    // The first action wants a camera, but the pin leaves none to choose. It counts as an action
    // yet completes nothing, so the five bars stay on the count.
    EXPECT_EQ(director->actionCount(), 1);
    EXPECT_EQ(director->barsSinceSwitch(), 5);  // not completed
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    // The second attempt comes a single tick later, at the next bar. An attempt that changed
    // nothing has started no gap, and this one, being even, changes the look.
    beats->beats = 20;
    tick();
    EXPECT_EQ(director->actionCount(), 2);
    EXPECT_EQ(director->barsSinceSwitch(), 0);
    EXPECT_EQ(pipeline->enabledStyleIDs().size(), 1u);
    EXPECT_FALSE(pipeline->enabledStyleIDs().contains("passthrough"));
    EXPECT_TRUE(cameras->programs.empty());
}

TEST_F(AutoSmartDirectorTest, SwitchingOffRestoresTheLooksItTookOver) {
    struct Case {
        IDSet styles, visualizers;
        bool operatorMovement;
        IDSet restoredStyles;
    };
    // In the first case the director enables the camera movement itself and has to withdraw it. In
    // the second the operator had it on, so it stays. An empty style set comes back as the
    // passthrough.
    const std::vector<Case> cases = {
        {{"bloom", "thermal"}, {"viz-medium"}, false, {"bloom", "thermal"}},
        {{}, {}, true, {"passthrough"}},
    };
    for (const Case& c : cases) {
        run(10);  // past the gap
        pipeline->setEnabledStyleIDs(c.styles);
        pipeline->setEnabledVisualizerIDs(c.visualizers);
        pipeline->setEffectEnabled("camera-movement", c.operatorMovement);
        cameras->cameras = {"A"};
        beats->stable = true;
        // The beat goes back to 0 before the director is enabled, since the previous round left it
        // at 32.
        beats->beats = 0;
        setEnabled(true);
        beats->beats = 32;  // past any target
        tick();
        ASSERT_EQ(director->actionCount(), 1);
        EXPECT_TRUE(pipeline->enabledEffectIDs().contains("camera-movement"));
        setEnabled(false);
        tick();
        EXPECT_EQ(pipeline->enabledStyleIDs(), c.restoredStyles);
        EXPECT_EQ(pipeline->enabledVisualizerIDs(), c.visualizers);
        EXPECT_EQ(pipeline->enabledEffectIDs().contains("camera-movement"), c.operatorMovement);
        EXPECT_EQ(director->phase(), AutoSmartModeDirector::Phase::idle);
        // The preset and the flip return to neutral in both cases, including the one where the
        // effect itself stays enabled.
        EXPECT_EQ(movement->movePreset, 0);
        EXPECT_EQ(movement->flipX, 0);
    }
}

TEST_F(AutoSmartDirectorTest, ATemplateAppliedWhileOnStaysAndIsWhatSwitchingOffRestores) {
    cameras->cameras = {"A"};
    beats->stable = true;
    setEnabled(true);
    beats->beats = 16;
    tick();
    ASSERT_EQ(director->actionCount(), 1);
    beats->beats = 0;
    // A template keeps the director on and replaces the rest.
    pipeline->replaceLiveStack({"halftone"}, {"auto-smart-mode", "grade"}, {"viz-ghost-echo-wall"});
    EXPECT_EQ(director->phase(), AutoSmartModeDirector::Phase::idle);
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"halftone"});
    tick();
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"halftone"});
    // The tick takes over again with the template as its new starting point and counts beat 0 as
    // the first bar.
    EXPECT_EQ(director->barsSinceSwitch(), 1);  // the count restarts at beat 0
    beats->beats = 24;
    tick();
    setEnabled(false);
    tick();
    // Switching off returns to the template's looks and not to the passthrough that was on before
    // the director was first enabled.
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"halftone"});
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), IDSet{"viz-ghost-echo-wall"});
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("grade"));
}

TEST_F(AutoSmartDirectorTest, OnlyAvailableFixedOrPinnedCamerasAreCandidates) {
    // Five of the cameras are each ruled out by one cause: paused, dynamic without a pin, offline,
    // silent, or disconnected. A has no status at all and B is online, and both may be chosen.
    cameras->cameras = {"A", "paused", "dynamic", "offline", "stale", "gone", "B"};
    cameras->active = "A";
    cameras->paused = {"paused"};
    cameras->dynamic = {"dynamic"};
    cameras->statuses = {{"offline", SourceStatus::offline("No frames")},
                         {"B", SourceStatus::online()}};
    cameras->stale = {"stale"};
    cameras->disconnected = {"gone"};
    beats->stable = true;
    fallback = -1;
    setEnabled(true);
    for (int i = 1; i <= 40; ++i) {
        // Thirty-two beats are eight bars, and the 10 s that follow outlast the longest gap, so
        // each round gives the director room to act.
        beats->beats = i * 32;
        run(10);
    }
    ASSERT_GE(cameras->programs.size(), 10u);
    for (const auto& program : cameras->programs) {
        EXPECT_THAT(program.identity, ::testing::AnyOf("A", "B"));
        EXPECT_NE(program.transition, Transition::flash);  // no onset
    }
}

TEST_F(AutoSmartDirectorTest, AFlashNeedsAnOnsetAboveHalf) {
    cameras->cameras = {"A", "B"};
    cameras->active = "A";
    beats->stable = true;
    struct Case {
        double onset, u;
        Transition expected;
    };
    // Flash needs an onset strictly above 0.5: at exactly 0.5 a draw of 0.1 gives a cut. With an
    // onset, flash turns into dissolve between 0.37 and 0.39. Without one, cut turns into dissolve
    // between 0.17 and 0.19.
    const std::vector<Case> cases = {
        {0.51, 0.1, Transition::flash}, {0.5, 0.1, Transition::cut},
        {0.9, 0.37, Transition::flash}, {0.9, 0.39, Transition::dissolve},
        {0, 0.17, Transition::cut},     {0, 0.19, Transition::dissolve},
    };
    director->avgSwitchSeconds = 4;  // targets of 1 to 3 bars
    setEnabled(true);
    for (const Case& c : cases) {
        beats->onset = c.onset;
        run(10);  // the gap
        // The pick, then the transition's draw.
        draws = {0.5, c.u};
        // Sixteen beats are four bars, above the largest target of 3, so the next tick must
        // switch.
        beats->beats += 16;
        const std::size_t before = cameras->programs.size();
        tick();
        ASSERT_EQ(cameras->programs.size(), before + 1);
        EXPECT_EQ(cameras->programs.back().transition, c.expected)
            << "onset " << c.onset << " u " << c.u;
    }
}

TEST_F(AutoSmartDirectorTest, CameraSwitchesComeOnBarsApartAndNeverToTheCurrentCamera) {
    cameras->cameras = {"A", "B", "C"};
    cameras->active = "A";
    fallback = -1;
    director->sensitivity = 0.6;
    director->avgSwitchSeconds = 6;
    setEnabled(true);
    director->start();
    director->start();  // idempotent: one tick a frame
    // The first timer tick comes one interval from now and becomes beat 0, so bars are measured
    // from there.
    const double origin = queue->now() + AutoSmartModeDirector::tickInterval;
    queue->advance(180);
    ASSERT_GE(cameras->programs.size(), 10u);
    for (std::size_t i = 0; i < cameras->programs.size(); ++i) {
        const double at = cameras->programs[i].at - origin;
        // 120 BPM: bars every 2 s, met within a tick.
        const double intoBar = std::fmod(at, 2.0);
        // A switch is met by the first tick after its bar, so it lies just past a boundary.
        // Rounding can also put it a hair before one, which is the second half of the condition.
        EXPECT_TRUE(intoBar < AutoSmartModeDirector::tickInterval + 1e-6 || intoBar > 2 - 1e-6)
            << at;
        if (i > 0) {
            // Sensitivity 0.6 gives a gap of 5 s; the tiny allowance is for rounding.
            EXPECT_GE(cameras->programs[i].at - cameras->programs[i - 1].at, 5 - 1e-9);
            EXPECT_NE(cameras->programs[i].identity, cameras->programs[i - 1].identity);
        }
    }
}

TEST_F(AutoSmartDirectorTest, TheReceiverSwitchesOnBarsApartAndNeverToItsProgramCamera) {
    auto receiver = testing::makeTestReceiver(queue);
    for (const char* id : {"usb-1", "usb-2", "demo-source"}) {
        // The view compares the text; comparing the two pointers would not. The last argument is
        // true for usb-1 alone, which starts as the active camera.
        receiver->registerPlaybackIdentity(id, id, std::string_view(id) == "usb-1");
    }
    receiver->registerPlaybackIdentity("clip:abc", "CLIP", false);  // never a candidate
    director->setReceiver(std::make_shared<RoomAutoSmartCameras>(receiver));
    std::vector<std::pair<double, std::string>> switches;
    std::optional<std::string> last = receiver->activeCameraIdentity();
    auto watch = receiver->activeCameraChanges().connect([&] {
        ASSERT_TRUE(receiver->activeCameraIdentity());
        // Runs inside the change signal, so a switch to the camera already on would fail here even
        // if it had no other visible effect.
        EXPECT_NE(receiver->activeCameraIdentity(), last);
        last = receiver->activeCameraIdentity();
        switches.emplace_back(queue->now(), *last);
    });
    fallback = -1;
    director->avgSwitchSeconds = 6;
    setEnabled(true);
    const double origin = queue->now() + AutoSmartModeDirector::tickInterval;
    run(120);
    ASSERT_GE(switches.size(), 8u);
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const double intoBar = std::fmod(switches[i].first - origin, 2.0);
        EXPECT_TRUE(intoBar < AutoSmartModeDirector::tickInterval + 1e-6 || intoBar > 2 - 1e-6);
        EXPECT_NE(switches[i].second, "clip:abc");
        if (i > 0) {
            EXPECT_GE(switches[i].first - switches[i - 1].first, 5 - 1e-9);
        }
    }
    // Gone, the receiver makes every tick a no-op.
    receiver.reset();
    run(10);
}

TEST_F(AutoSmartDirectorTest, TheReceiversPinHoldsItsProgramCamera) {
    auto receiver = testing::makeTestReceiver(queue);
    for (const char* id : {"usb-1", "usb-2"}) {
        receiver->registerPlaybackIdentity(id, id, std::string_view(id) == "usb-1");
    }
    // The pin is on the active camera, so the other one is never eligible. Actions go on being
    // counted, which shows that the director is running and that the pin alone prevents the
    // switches.
    receiver->cameraRoleCoordinator.pinnedIdentity = "usb-1";
    director->setReceiver(std::make_shared<RoomAutoSmartCameras>(receiver));
    int switches = 0;
    auto watch = receiver->activeCameraChanges().connect([&] { ++switches; });
    fallback = -1;
    director->avgSwitchSeconds = 6;
    setEnabled(true);
    run(120);
    EXPECT_GT(director->actionCount(), 4);
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(receiver->activeCameraIdentity(), "usb-1");
}

// The adapter answers with the receiver's own state and hands its transitions through.
TEST_F(AutoSmartDirectorTest, TheReceiverAdapterReadsRolesFreshnessAndTransitions) {
    auto receiver = testing::makeTestReceiver(queue);
    RoomAutoSmartCameras adapter(receiver);
    receiver->registerPlaybackIdentity("usb-1", "A", true);
    receiver->registerPlaybackIdentity("usb-2", "B", false);
    receiver->setCameraRole(CameraRoleCoordinator::CameraRole::dynamic, "usb-2");
    EXPECT_EQ(adapter.cameraRole("usb-2"), AutoSmartCameras::Role::dynamic);
    EXPECT_EQ(adapter.cameraRole("usb-1"), AutoSmartCameras::Role::fixed);
    EXPECT_EQ(adapter.pinnedIdentity(), std::nullopt);
    receiver->sourceStatusByIdentity["camera-4"] = SourceStatus::online();
    EXPECT_EQ(adapter.sourceStatus("camera-4"), SourceStatus::online());
    // An identity the receiver has no entry for gives no status, as the fake does, and not an
    // offline one.
    EXPECT_EQ(adapter.sourceStatus("camera-5"), std::nullopt);
    queue->advance(7);
    EXPECT_DOUBLE_EQ(adapter.now(), queue->now());
    // A subscribed remote camera that has been silent is stale; a playback camera never is.
    receiver->remoteCameraIdentitiesForTesting.insert("camera-4");
    // Ten seconds without a frame make a subscribed remote camera stale. usb-1 has had no frame
    // yet either, but as a playback camera it is still fresh.
    receiver->freshness.lastFrameAt["camera-4"] = queue->now() - 10;
    EXPECT_FALSE(adapter.isCameraFresh("camera-4", queue->now()));
    EXPECT_TRUE(adapter.isCameraFresh("usb-1", queue->now()));

    const Image frame = Image::constantColor({}).cropped({0, 0, 4, 4});
    receiver->receiveFrame(frame, "usb-1");
    receiver->receiveFrame(frame, "usb-2");
    using T = AutoSmartCameras::Transition;
    for (auto [transition, runs] :
         std::vector<std::pair<T, bool>>{{T::dissolve, true}, {T::flash, true}, {T::cut, false}}) {
        // Takes the camera that is not active, so that each case is a real switch. A dissolve and
        // a flash leave a transition running, a cut does not.
        const std::string next = receiver->activeIdentity() == "usb-1" ? "usb-2" : "usb-1";
        adapter.setCameraProgram({next}, next, transition);
        EXPECT_EQ(receiver->activeIdentity(), next);
        EXPECT_EQ(receiver->hasCameraTransition(), runs);
        // Gives the transition time to run out before the next case looks at the state.
        queue->advance(1);
    }
    receiver.reset();
    EXPECT_FALSE(adapter.available());
}

TEST_F(AutoSmartDirectorTest, LookChangesDrawFromThePoolWithinItsCostAndBoldness) {
    testing::LogCapture logs;
    struct Case {
        std::vector<std::string> styles;
        double bold;
        std::set<std::string> allowed;
        int filterLogs;
    };
    // In the first case the three mirror looks are left out while boldLooks is 0. In the second,
    // medium looks are dropped because low-cost ones exist. In the third there are none, so medium
    // is allowed and logged, while the high-cost thermal stays out.
    const std::vector<Case> cases = {
        {{"mirror-h", "mirror-v", "quad-mirror", "kaleidoscope", "bloom"},
         0,
         {"kaleidoscope", "bloom"},
         0},
        {{"bloom", "film-grain", "desaturate", "posterize", "halftone"},
         0,
         {"bloom", "film-grain"},
         0},
        {{"desaturate", "posterize", "halftone", "thermal"},
         0,
         {"desaturate", "posterize", "halftone"},
         1},
    };
    for (const Case& c : cases) {
        pools(c.styles, {"viz-medium", "viz-heavy", "viz-ghost-echo-wall", "passthrough"});
        director->boldLooks = c.bold;
        fallback = -1;
        cameras->cameras = {"A"};
        setEnabled(true);
        // This tick starts a period of direction. The logs are cleared after it, so only the look
        // changes below are counted.
        tick();
        logs.clear();
        std::set<std::string> seen;
        for (int i = 0; i < 40; ++i) {
            // Called directly, so bars and the gap play no part. Forty seeded draws are enough to
            // reach each allowed style, and the set must match exactly, which also catches a style
            // that should not be there.
            director->changeLook(*pipeline, 0.6);
            ASSERT_EQ(pipeline->enabledStyleIDs().size(), 1u);
            seen.insert(*pipeline->enabledStyleIDs().begin());
            // Of the four names, two cost too much and passthrough is no visualizer. The one left
            // stays on throughout, although a look that is already on would otherwise not be
            // picked again.
            EXPECT_EQ(pipeline->enabledVisualizerIDs(), IDSet{"viz-ghost-echo-wall"});
        }
        EXPECT_EQ(seen, c.allowed);
        // In the third case forty changes write the message once, not forty times.
        EXPECT_EQ(logs.count(LogCategory::render, "filter pool has no low-cost looks"),
                  std::size_t(c.filterLogs));
        setEnabled(false);
        tick();
    }
    // Once per period of direction: a teardown lets it log again.
    EXPECT_EQ(director->stylePoolFallbackLogCount(), 1);
    setEnabled(true);
    tick();
    // The pool of the last case is still saved, so this change has to fall back again and is
    // counted a second time.
    director->changeLook(*pipeline, 0.6);
    EXPECT_EQ(director->stylePoolFallbackLogCount(), 2);
}

TEST_F(AutoSmartDirectorTest, EmptyPoolsKeepTheStylesAndTurnTheVisualizersOff) {
    pools({}, {});
    pipeline->setEnabledStyleIDs({"bloom", "halftone"});
    pipeline->setEnabledVisualizerIDs({"viz-medium", "viz-heavy"});
    // Works without the director being enabled. The two kinds differ: with no style to choose the
    // present styles stay, while with no visualizer to choose all of them go off.
    director->changeLook(*pipeline, 0.5);
    EXPECT_EQ(pipeline->enabledStyleIDs(), (IDSet{"bloom", "halftone"}));
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().empty());
    // Several enabled looks give way to exactly one of each kind.
    pools({"bloom", "film-grain"}, {"viz-ghost-echo-wall", "viz-wireframe-pressure"});
    pipeline->setEnabledVisualizerIDs({"viz-medium", "viz-heavy"});
    director->changeLook(*pipeline, 0.5);
    // The style that is on weighs nothing, so film-grain is the only one left whatever the draw.
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"film-grain"});  // bloom is on
    EXPECT_EQ(pipeline->enabledVisualizerIDs().size(), 1u);
}

TEST_F(AutoSmartDirectorTest, TheRideEasesTheZoomAndWithdrawsOnlyWhatItEnabled) {
    cameras->cameras = {"A"};
    // With look changes off and one camera, only the zoom ride acts on the pipeline.
    director->changeLooks = 0;
    setEnabled(true);
    tick(30);
    // After 30 ticks, or 1 s, the zoom is still on its way: it is eased towards its goal a little
    // each tick and does not jump.
    EXPECT_NEAR(director->smoothedZoom(), 1.098, 5e-4);
    EXPECT_NEAR(movement->zoom, director->smoothedZoom(), 1e-12);
    EXPECT_TRUE(director->enabledCameraMovement());

    struct Case {
        double k, pan, tilt, lerp;
    };
    // The two ends of the intensity range. Pan, tilt and the easing rate all grow with it, so full
    // intensity moves both further and faster.
    for (const Case& c : {Case{0, 0.55, 0.15, 0.0035}, Case{1, 0.85, 0.30, 0.0135}}) {
        director->effectIntensity = c.k;
        tick();
        EXPECT_DOUBLE_EQ(movement->panAmount, c.pan);
        EXPECT_DOUBLE_EQ(movement->tiltAmount, c.tilt);
        EXPECT_DOUBLE_EQ(movement->lerpPerFrame, c.lerp);
    }
    // Full energy, onset and intensity aim at 1.38.
    beats->stable = true;
    beats->level = 1;
    beats->onset = 1;
    // Ten seconds are long enough for the easing to settle, so the tight tolerance tests the goal
    // itself.
    tick(300);
    EXPECT_NEAR(director->smoothedZoom(), 1.38, 1e-6);

    director->allowZoom = 0;
    tick();
    // The director had enabled this effect itself, so it withdraws it as soon as zoom is not
    // allowed.
    EXPECT_FALSE(pipeline->enabledEffectIDs().contains("camera-movement"));
    // An effect the operator enabled stays.
    pipeline->setEffectEnabled("camera-movement", true);
    tick();
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("camera-movement"));
    // Zoom is allowed again while the operator's effect is on. The director rides it but does not
    // take it as its own, which decides what happens when it is switched off.
    director->allowZoom = 1;
    tick();
    const double zoom = movement->zoom;
    setEnabled(false);
    tick();
    EXPECT_TRUE(pipeline->enabledEffectIDs().contains("camera-movement"));
    // The effect stays on, so its zoom is held where it was. A reset here would show as a jump in
    // the picture.
    EXPECT_EQ(movement->zoom, zoom);
    EXPECT_EQ(director->smoothedZoom(), zoom);
}

}  // namespace
}  // namespace lumetra
