/*
 * Checks how the hub tells its listeners about changed state: with no window open a change goes
 * out at once, and what follows within 1/30 s is gathered into one event at the window's end.
 * Paths reach an event from commands that name them and from a comparison of states, run on a
 * later queue turn after a change made elsewhere. Time moves when a test advances the queue, so a
 * waiting broadcast appears after advance or runUntilIdle. takeStateEvents also empties the
 * collected events, so later checks count from zero.
 */
#include "Control/ControlHubTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using C = ControlCommand;

class HubBroadcastTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
        // A second is far longer than the 1/30 s window, so a test's first change finds no window
        // open.
        queue->advance(1);
    }

    // Leaves the three lists out instead of giving empty ones, so the patch touches and reports
    // the tempo alone.
    static C::StatePatch bpm(double value) {
        return C::StatePatch{1,    "patch", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             value};
    }
};

TEST_F(HubBroadcastTest, TheFirstChangeGoesAtOnceAndTheNextOnesAtTheEndOfTheWindow) {
    hub->applyCommand(bpm(100));
    auto sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.bpm"));
    EXPECT_FALSE(sent[0].priority);

    // Counted from the first change, the steps reach 10 ms, 20 ms, 1/30 s less 1 ms, where nothing
    // may be out yet, and 1/30 s plus 0.1 ms, when the trailing event is due.
    queue->advance(0.010);
    hub->applyCommand(bpm(110));
    EXPECT_TRUE(events.empty());
    queue->advance(0.010);
    pipeline->setBlackout(true);  // the state then, not a delta
    queue->advance(1.0 / 30.0 - 0.021);
    EXPECT_TRUE(events.empty());
    queue->advance(0.0011);
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.bpm", "pipeline.blackout"));
    EXPECT_EQ(sent[0].stateChanged()->state.at("bpm"), ControlJSON(110.0));
    EXPECT_EQ(sent[0].stateChanged()->state.at("blackout"), ControlJSON(true));
    queue->advance(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(HubBroadcastTest, CommandsInOneWindowGiveOneEventWithEachPathOnceInFirstReportOrder) {
    hub->applyCommand(bpm(100));
    events.clear();
    const std::vector<std::string> paths = {"visual.viz-a.gain", "pipeline.blackout",
                                            "visual.viz-a.gain", "style.edges.enabled",
                                            "pipeline.blackout"};
    // Ten commands 2 ms apart take 20 ms, inside the 33.3 ms window that the tempo change opened.
    // A new connection for each keeps the repeated paths from being refused by the rate limit.
    for (int i = 0; i < 10; ++i) {
        hub->applyCommand(set(paths[i % paths.size()], 1), UUID::random());
        queue->advance(0.002);
    }
    queue->advance(0.1);
    const auto sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    // The styles path comes from the comparison that followed the style's command.
    EXPECT_THAT(sent[0].stateChanged()->changed,
                ElementsAre("visual.viz-a.gain", "pipeline.blackout", "style.edges.enabled",
                            "pipeline.styles"));
}

TEST_F(HubBroadcastTest, ChangesMadeElsewhereAreFoundByComparison) {
    // On the pipeline directly: broadcast on a later turn, never inline.
    pipeline->setBlackout(true);
    EXPECT_TRUE(events.empty());
    queue->runUntilIdle();
    auto sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.blackout"));

    // On and off again before the queue runs: nothing changed.
    queue->advance(1);
    pipeline->setFrozen(true);
    pipeline->setFrozen(false);
    queue->advance(1);
    EXPECT_TRUE(events.empty());

    // A failover in the receiver.
    receiver.setCameraProgram({"cam-1"}, "cam-1", ReceiverControlling::CameraTransition::cut);
    queue->advance(1);
    // Drops the event of the camera setup, so that the next one holds the failover alone.
    takeStateEvents();
    receiver.failOver("cam-2");
    queue->advance(1);
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("camera.active", "camera.program"));
    EXPECT_EQ(sent[0].stateChanged()->state.at("activeCamera"), ControlJSON("cam-2"));

    // The render scale.
    pipeline->renderScaleController().setMode(RenderScaleController::Mode::half);
    queue->advance(1);
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.renderScale"));
    EXPECT_EQ(sent[0].stateChanged()->state.at("renderScale"), ControlJSON("50"));

    // A change a command already reported gives no second event.
    hub->applyCommand(set("pipeline.freeze", 1));
    queue->advance(1);
    // The comparison on the later turn has to take the command's path as already sent, or two
    // events would be counted here.
    EXPECT_EQ(takeStateEvents().size(), 1u);

    // A command that sets a value to what it was still reports its path.
    queue->advance(1);
    hub->applyCommand(set("pipeline.freeze", 1));
    // Read without running the queue: the state has no difference to find, so the path comes from
    // the command itself.
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.freeze"));
}

TEST_F(HubBroadcastTest, FrameSharingAndTheStreamAreObservedOnceAssigned) {
    auto syphon = std::make_shared<testing::PipeWireFrameSharingDouble>();
    syphon->enabled = true;
    hub->setSyphon(syphon);  // the assignment itself is a change
    auto sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.syphon"));

    queue->advance(1);
    syphon->setEnabled(false);  // from the application's own window
    EXPECT_TRUE(events.empty());
    queue->runUntilIdle();
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].stateChanged()->state.at("syphon"), ControlJSON(false));

    auto stream = std::make_shared<testing::StreamOutputDouble>();
    hub->setStream(stream);
    EXPECT_TRUE(events.empty()) << "an output that is off changes nothing";
    queue->advance(1);
    stream->setOn(true);
    queue->runUntilIdle();
    sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.stream"));
}

TEST_F(HubBroadcastTest, TheFlashGuardModeIsReportedFromThePipelinesController) {
    hub.reset();
    pipeline = build(looks.catalogue, true);
    makeHub();
    EXPECT_EQ(hub->registry().snapshotState().flashGuard, "active");
    FlashGuard::Controller& guard = pipeline->flashGuard();
    // Marks a hold as having happened just now; refreshMode derives the mode from it, which moves
    // the reported value from active to limiting.
    guard.gate.lastHoldAt = guard.now();
    guard.refreshMode(guard.now());
    queue->runUntilIdle();
    const auto sent = takeStateEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].stateChanged()->changed, ElementsAre("pipeline.flashGuard"));
    EXPECT_EQ(sent[0].stateChanged()->state.at("flashGuard"), ControlJSON("limiting"));
}

TEST_F(HubBroadcastTest, ATrailingFlushAfterTheHubIsGoneDoesNothing) {
    // The first tempo opens a window, the second leaves a flush waiting at its end, and the
    // blackout leaves a comparison for a later turn. Both outlive the hub on the queue, so neither
    // may touch it when it runs.
    hub->applyCommand(bpm(100));
    hub->applyCommand(bpm(101));
    pipeline->setBlackout(true);
    events.clear();
    hub.reset();
    queue->advance(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(HubBroadcastTest, DirectCommandsCarryingNaNChangeNothingAndTheStateStillEncodes) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto before = hub->captureForPersistence();
    // A comparison with NaN is false, so a check that looks for values below or above the range
    // would let it pass. In the relative sets, the present value plus NaN would be NaN as well.
    EXPECT_FALSE(hub->handleClock(C::Clock{1, "midi", std::nullopt, nan}).isAccepted());
    EXPECT_FALSE(hub->handleStatePatch(bpm(nan)).isAccepted());
    EXPECT_FALSE(hub->handleParamSet(set("pipeline.bpm", nan, RampMode::relative), std::nullopt)
                     .isAccepted());
    C::ParamBatch batch{1, "osc", std::nullopt, {{"visual.viz-a.gain", nan, RampMode::relative}}};
    EXPECT_FALSE(hub->handleParamBatch(batch).isAccepted());
    EXPECT_EQ(hub->captureForPersistence(), before);
    EXPECT_EQ(vizA->gain, 1);

    // The name decides, so a NaN velocity still panics, with one event for the trigger and one for
    // the state. JSON has no number for NaN, so it must not reach the encoder.
    hub->handleTriggerFire(C::TriggerFire{1, "midi", std::nullopt, "panic", nan});
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_TRUE(event.event->data()) << event.event->event().typeString();
    }
}

}  // namespace
}  // namespace lumetra
