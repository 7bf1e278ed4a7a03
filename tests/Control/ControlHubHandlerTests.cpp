/*
 * Checks the command handlers through applyCommand: patches, templates, cameras, triggers, panic,
 * the clock and the requests answered with a payload. The refusals tested here leave the pipeline,
 * receiver and clock as they were, and their messages name what was wrong. An accepted change acts
 * on those objects and reports its paths in an event that is there when the call returns, provided
 * no broadcast window is open. The apply helper sees to that by running the queue for a second
 * first, which also moves a running glide along.
 */
#include "Control/ControlHubTestSupport.h"

#include "Control/LumetraServerVersion.h"
#include "Media/MediaItem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using IDSet = StylePipeline::IDSet;
using C = ControlCommand;

// Inside this namespace an unqualified nan finds this constant first, and not the cmath function
// of that name, which may also be in the global namespace.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

class HubHandlerTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }

    // A part left as nullopt is not in the patch and stays untouched, while an empty list is a
    // given part and clears its set.
    static C::StatePatch patch(std::optional<std::vector<std::string>> styles,
                               std::optional<std::vector<std::string>> effects = std::nullopt,
                               std::optional<std::vector<std::string>> visuals = std::nullopt,
                               std::optional<double> bpm = std::nullopt) {
        return C::StatePatch{1, "patch", std::nullopt, styles, effects, visuals, bpm};
    }

    // Each case on its own turn of the queue and its own broadcast window.
    ControlOutcome apply(const ControlCommand& command) {
        // This second also carries a running glide along, so a command that must meet a glide
        // halfway or an open window has to call applyCommand directly.
        queue->advance(1);
        // Events set off during that second are dropped, which leaves those of the command itself.
        events.clear();
        return hub->applyCommand(command);
    }

    const UUID templateID = UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();
};

TEST_F(HubHandlerTest, APatchAppliesTheGivenPartsInOrderOrNothing) {
    auto outcome = apply(patch({{"edges", "strobe"}}, {{"grade"}}, {{"viz-b"}}, 128));
    ASSERT_TRUE(outcome.isAccepted());
    EXPECT_THAT(*outcome.ack()->applied, ElementsAre("styles", "effects", "visuals", "bpm"));
    EXPECT_EQ(pipeline->enabledStyleIDs(), (IDSet{"edges", "strobe"}));
    EXPECT_EQ(pipeline->enabledEffectIDs(), IDSet{"grade"});
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), IDSet{"viz-b"});
    EXPECT_EQ(pipeline->bpm(), 128);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(
        events[0].stateChanged()->changed,
        ElementsAre("pipeline.styles", "pipeline.effects", "pipeline.visuals", "pipeline.bpm"));
    // The director is told once for the whole patch, not once for each part.
    EXPECT_THAT(director->relinquished, ElementsAre(false));

    // Empty lists are given parts: no style means passthrough.
    outcome = apply(patch({{}}, {{}}, {{}}));
    EXPECT_THAT(*outcome.ack()->applied, ElementsAre("styles", "effects", "visuals"));
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    EXPECT_TRUE(pipeline->enabledEffectIDs().empty());
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().empty());

    // Only a tempo leaves the director alone; only effects do not.
    director->relinquished.clear();
    apply(patch(std::nullopt, std::nullopt, std::nullopt, 20));
    EXPECT_TRUE(director->relinquished.empty());
    apply(patch(std::nullopt, {{"grade"}}));
    EXPECT_THAT(director->relinquished, ElementsAre(false));
    // The patch with only effects kept the styles that the earlier empty list had set.
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});

    // Both ends belong to the range; 19.99 and 300.01 below fall just outside it.
    for (const double bpm : {20.0, 300.0}) {
        EXPECT_TRUE(apply(patch(std::nullopt, std::nullopt, std::nullopt, bpm)).isAccepted());
        EXPECT_EQ(pipeline->bpm(), bpm);
    }

    // Known parts of a refused patch are not applied either.
    outcome = apply(patch({{"edges", "nope", "nope"}}, {{"gone"}}, {{"viz-z"}}, 300.01));
    ASSERT_FALSE(outcome.isAccepted());
    EXPECT_EQ(outcome.error()->code, ControlErrorCode::partialRejected);
    // Offenders come in the order of the parts, a repeated id is listed as often as it was given,
    // and the tempo is named by its path. The known style edges is not listed, but it is not
    // applied either.
    EXPECT_EQ(outcome.error()->message,
              "rejected: style.nope, style.nope, effect.gone, visual.viz-z, pipeline.bpm");
    EXPECT_EQ(outcome.error()->detail,
              (ControlJSON::Object{
                  {"offending", ControlJSON::Array{"style.nope", "style.nope", "effect.gone",
                                                   "visual.viz-z", "pipeline.bpm"}}}));
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    for (const double bpm : {19.99, nan, inf}) {
        EXPECT_EQ(apply(patch(std::nullopt, std::nullopt, std::nullopt, bpm)).error()->message,
                  "rejected: pipeline.bpm");
    }
    // The last accepted tempo, from the loop over both ends, still stands.
    EXPECT_EQ(pipeline->bpm(), 300);
    EXPECT_TRUE(events.empty());
}

TEST_F(HubHandlerTest, ATemplateAppliesAtOnceOrGlidesOnlyTheValuesItChanges) {
    const std::string media = MediaItem::stableID("loops/intro.mp4");
    auto mediaViz = makeVisualizer(media);
    // The catalogue is fixed at construction: the media look joins as a visualizer of the
    // library, as the media store adds them.
    testing::TestMediaFactory factory;
    factory.available[media] = mediaViz;
    pipeline->updateMediaVisualizers({{"loops/intro.mp4", MediaItemKind::video}}, factory);

    // Later the live gains are 1 for edges, 1 for viz-a and 2 for the media look. Against this
    // template two of them differ, by +1 and by -2, and viz-a's does not, which decides what
    // glides.
    PipelineTemplate warm{templateID,
                          "Warm",
                          {{"edges", {{"gain", 2}}},
                           {"viz-a", {{"gain", 1}}},
                           {"media:loops/intro.mp4", {{"gain", 0}}}}};
    templateStore.saved = {warm};
    // The sets are given as styles, effects and visuals, apart from the parameter values in the
    // template itself.
    templateStore.stacks[templateID] = {{"edges"}, {}, {"viz-a", media}};

    // Text that is no UUID and a well-formed UUID without a saved template get the same answer.
    for (const std::string id : {"not-a-uuid", "00000000-0000-0000-0000-000000000001"}) {
        const auto outcome = apply(C::TemplateApply{1, "t", std::nullopt, id});
        ASSERT_FALSE(outcome.isAccepted());
        EXPECT_EQ(outcome.error()->code, ControlErrorCode::unknownAddress);
        EXPECT_EQ(outcome.error()->message, "no template with id `" + id + "`");
    }
    // Both ids were refused before the store was asked to apply something.
    EXPECT_EQ(templateStore.applications, 0);

    // 0 ms is at once.
    auto outcome =
        apply(C::TemplateApply{1, "t", std::nullopt, templateID.lowercaseString(), ControlRamp{0}});
    ASSERT_TRUE(outcome.isAccepted());
    EXPECT_EQ(edges->gain, 2);
    EXPECT_EQ(mediaViz->gain, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].stateChanged()->changed,
                ElementsAre("template." + templateID.lowercaseString()));

    // With a transition the sets switch at once and the changed values glide; viz-a's gain
    // is already the template's and gets no glide.
    edges->gain = 1;
    mediaViz->gain = 2;
    pipeline->setEnabledStyleIDs({"passthrough"});
    outcome = apply(C::TemplateApply{1, "t", std::nullopt, templateID.string(),
                                     ControlRamp{1000, ControlRamp::Curve::linear}});
    ASSERT_TRUE(outcome.isAccepted());
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"edges"});
    EXPECT_EQ(edges->gain, 1) << "set back to where it was";
    std::vector<std::string> gliding;
    for (const auto& [path, ramp] : hub->ramps().active()) {
        gliding.push_back(path);
    }
    EXPECT_THAT(gliding, ElementsAre("style.edges.gain", "visual." + media + ".gain"));
    // Halfway through 1000 ms on a linear curve, edges is at 1 + 0.5 * 1 = 1.5 and the media look
    // at 2 - 0.5 * 2 = 1. The tolerance leaves room for a glide that moves in ticks.
    queue->advance(0.5);
    EXPECT_NEAR(edges->gain, 1.5, 0.04);
    EXPECT_NEAR(mediaViz->gain, 1.0, 0.04);

    // A second template cancels what still glides before it applies.
    PipelineTemplate cold{UUID::random(), "Cold", {{"edges", {{"gain", 0.5}}}}};
    templateStore.saved.push_back(cold);
    const double mediaReached = mediaViz->gain;
    // Sent directly, because apply would first run the queue for a second and the glides, half
    // done here, would end before the command came.
    hub->applyCommand(C::TemplateApply{1, "t2", std::nullopt, cold.id.string()});
    EXPECT_EQ(edges->gain, 0.5);
    EXPECT_TRUE(hub->ramps().active().empty());
    // This runs past the time the glide would have ended. The second template does not name the
    // media look, so its gain has to stay where the cancelling left it.
    queue->advance(1);
    EXPECT_EQ(mediaViz->gain, mediaReached);
}

// 255 unknown identities of 4 KB each: the answer names the first eight, cut, and the count.
TEST_F(HubHandlerTest, ALongListOfUnknownCamerasGetsAShortAnswer) {
    std::vector<std::string> identities;
    for (int i = 0; i < 255; ++i) {
        identities.push_back(std::to_string(i) + std::string(4096, 'x'));
    }
    // A cut never splits a character.
    identities[1] = std::string(127, 'a') + "\u00e9" + std::string(4000, 'b');
    const auto outcome = apply(C::CameraMixSet{1, "m", std::nullopt, identities});
    ASSERT_FALSE(outcome.isAccepted());
    const auto& error = *outcome.error();
    EXPECT_EQ(error.code, ControlErrorCode::unknownAddress);
    // Eight names of at most 128 bytes, each with a three-byte ellipsis, come to about 1100 bytes
    // with separators, prefix and count. In full the list would take more than a million.
    EXPECT_LT(error.message.size(), 1200u);
    EXPECT_TRUE(error.message.starts_with("unknown camera identities: 0xxx"));
    EXPECT_TRUE(error.message.ends_with("\u2026 and 247 more"));
    EXPECT_NE(error.message.find(", " + std::string(127, 'a') + "\u2026, "), std::string::npos);
    ASSERT_TRUE(error.detail);
    const auto* offending = error.detail->at("offending").arrayValue();
    ASSERT_TRUE(offending);
    // The detail is cut to the same eight names as the message, so neither half of the answer
    // grows with the request.
    ASSERT_EQ(offending->size(), 8u);
    EXPECT_EQ(*(*offending)[0].stringValue(), "0" + std::string(127, 'x') + "\u2026");
}

TEST_F(HubHandlerTest, CameraCommandsRefuseUnknownCamerasAndChangeTheProgram) {
    // Together with cam-9, which was never added, these give four ways to be unavailable: absent,
    // a playback, not receiving and paused. The answer does not tell them apart.
    receiver.addCamera({.identity = "clip:take-1", .playbackName = "Take 1"});
    receiver.addCamera({.identity = "cam-3", .receiving = false});
    receiver.paused.insert("cam-2");
    struct Refusal {
        ControlCommand command;
        ControlErrorCode code;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {C::CameraSwitch{1, "s", std::nullopt, "cam-9"}, ControlErrorCode::unknownAddress,
         "no camera with identity `cam-9`"},
        {C::CameraSwitch{1, "s", std::nullopt, "clip:take-1"}, ControlErrorCode::unknownAddress,
         "no camera with identity `clip:take-1`"},
        {C::CameraSwitch{1, "s", std::nullopt, "cam-2"}, ControlErrorCode::unknownAddress,
         "no camera with identity `cam-2`"},
        {C::CameraMixToggle{1, "s", std::nullopt, "cam-3"}, ControlErrorCode::unknownAddress,
         "no camera with identity `cam-3`"},
        {C::CameraMixSet{1, "s", std::nullopt, {"cam-1", "cam-9", "cam-2"}},
         ControlErrorCode::unknownAddress, "unknown camera identities: cam-9, cam-2"},
    };
    for (const auto& refusal : refusals) {
        const auto outcome = apply(refusal.command);
        ASSERT_FALSE(outcome.isAccepted());
        EXPECT_EQ(outcome.error()->code, refusal.code);
        EXPECT_EQ(outcome.error()->message, refusal.message);
    }
    // The refused mix named cam-1, which is available, yet it is not in the program: a mix is
    // applied whole or not at all.
    EXPECT_TRUE(receiver.activeCameraIdentities().empty());
    EXPECT_EQ(apply(refusals.back().command).error()->detail,
              (ControlJSON::Object{{"offending", ControlJSON::Array{"cam-9", "cam-2"}}}));

    ASSERT_TRUE(
        apply(C::CameraSwitch{1, "s", std::nullopt, "cam-1", CameraTransitionKind::dissolve})
            .isAccepted());
    EXPECT_EQ(receiver.activeCameraIdentity(), "cam-1");
    EXPECT_EQ(receiver.lastTransition, ReceiverControlling::CameraTransition::dissolve);
    // Read before the queue runs again, so this is the path the command itself reported, without
    // what a later comparison may find.
    EXPECT_THAT(events.at(0).stateChanged()->changed, ElementsAre("camera.active"));

    receiver.paused.erase("cam-2");
    ASSERT_TRUE(apply(C::CameraMixToggle{1, "s", std::nullopt, "cam-2"}).isAccepted());
    EXPECT_THAT(receiver.activeCameraIdentities(), ElementsAre("cam-1", "cam-2"));
    EXPECT_THAT(events.at(0).stateChanged()->changed, ElementsAre("camera.program"));
    // An empty mix is a valid request: it clears the program, and the active camera goes with it.
    ASSERT_TRUE(apply(C::CameraMixSet{1, "s", std::nullopt, {}}).isAccepted());
    EXPECT_TRUE(receiver.activeCameraIdentities().empty());
    EXPECT_FALSE(receiver.activeCameraIdentity());

    receiver.cameraAccessGranted = false;
    auto scan = apply(C::CameraScan{1, "scan", std::nullopt});
    EXPECT_EQ(scan.error()->code, ControlErrorCode::cameraPermissionRequired);
    EXPECT_EQ(scan.error()->message,
              "camera access is not granted; press Scan USB in the app to request it");
    receiver.cameraAccessGranted = true;
    EXPECT_TRUE(apply(C::CameraScan{1, "scan", std::nullopt}).isAccepted());
    // The refused scan reached the receiver too, which makes two.
    EXPECT_EQ(receiver.scans, 2);
}

TEST_F(HubHandlerTest, ATriggerIsFiredAndBroadcastAndOneNamedPanicPanics) {
    pipeline->setEnabledStyleIDs({"edges"});
    apply(C::TriggerFire{1, "t1", std::nullopt, "kick", 0.8, "pad", std::vector<std::string>{"a"}});
    ASSERT_EQ(triggers.recent()->size(), 1u);
    EXPECT_EQ(triggers.recent()->back().name, "kick");
    EXPECT_EQ(triggers.recent()->back().tags, std::vector<std::string>{"a"});
    ASSERT_EQ(events.size(), 1u);
    // The keys are in alphabetical order, and the "pad" given with the command is not part of the
    // event.
    EXPECT_EQ(*events[0].event->data(),
              R"({"name":"kick","sv":1,"tags":["a"],"type":"trigger.fired","velocity":0.8})");
    EXPECT_FALSE(events[0].priority);

    // Built in the application, a velocity may be anything: it is limited as decoding does,
    // and the event still encodes.
    for (const auto& [given, limited] :
         {std::pair{nan, 0.0}, {inf, 1.0}, {-inf, 0.0}, {3.0, 1.0}}) {
        apply(C::TriggerFire{1, "t", std::nullopt, "snare", given});
        // NaN lies on neither side of the range and becomes 0, while the infinities go to the end
        // on their own side.
        EXPECT_EQ(triggers.recent()->back().velocity, limited);
        ASSERT_TRUE(events.at(0).event->data()) << given;
        EXPECT_EQ(events[0].triggerFired()->velocity, limited);
    }

    const auto outcome = apply(C::TriggerFire{1, "t9", std::nullopt, "panic", 1});
    EXPECT_EQ(*outcome.ack(), (ControlAck{"t9", std::nullopt, std::nullopt}));
    // The trigger's event comes before the state that the panic left behind, and that second one
    // is marked as priority.
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[0].triggerFired());
    // Without tags the key is left out, not sent as null or as an empty list.
    EXPECT_FALSE(events[0].event->data()->contains("tags"));
    ASSERT_TRUE(events[1].stateChanged());
    EXPECT_TRUE(events[1].priority);
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
}

TEST_F(HubHandlerTest, PanicClearsTheStackAtOnceAndLeavesGlidesWhereTheyStand) {
    pipeline->replaceLiveStack({"edges"}, {"grade"}, {"viz-a"});
    queue->advance(1);
    // Started directly so that the panic meets it running: a quarter into a linear second, the
    // gain is near 1.25 on its way from 1 to 2.
    hub->applyCommand(set("visual.viz-a.gain", 2, RampMode::absolute,
                          ControlRamp{1000, ControlRamp::Curve::linear}));
    queue->advance(0.25);
    // Goes out at once and opens a window, so the blackout sent after the clear has to wait in it.
    hub->applyCommand(set("pipeline.freeze", 1));
    events.clear();
    // A path still waiting in the window goes out with the panic, "panic" last.
    hub->applyCommand(set("pipeline.blackout", 1));
    ASSERT_TRUE(events.empty());
    const double reached = vizA->gain;
    ASSERT_TRUE(hub->applyCommand(C::Panic{1, "p", std::nullopt}).isAccepted());
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    EXPECT_TRUE(pipeline->enabledEffectIDs().empty());
    EXPECT_TRUE(pipeline->enabledVisualizerIDs().empty());
    EXPECT_FALSE(hub->ramps().isTicking());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].priority);
    EXPECT_THAT(events[0].stateChanged()->changed, ElementsAre("pipeline.blackout", "panic"));
    // Runs past the ends of both the glide and the window; a glide still alive would move the
    // gain, and a path still pending would send another event.
    queue->advance(1);
    EXPECT_EQ(vizA->gain, reached);
    EXPECT_EQ(events.size(), 1u) << "a trailing event without new paths";
}

TEST_F(HubHandlerTest, TheClockSetsTheTempoClockFromOutside) {
    struct Row {
        std::string name;
        std::function<void()> before;
        C::Clock command;
        double position;
        double phase;
    };
    // In the first row a stored phase of 1.0 reads back as 0. In the second both 7.25 and 8.25
    // have the phase 0.25, but 8.25 is 0.35 away from 7.9 and 7.25 is 0.65. In the third the phase
    // counts up from the whole beat below: -0.25 - (-1) = 0.75.
    const std::vector<Row> rows = {
        // Stopped: the anchor position stays and the phase is reduced to its fraction.
        {"bpm only",
         [&] { tempoClock.updateFromExternal(120, 3.5, 1.0, false); },
         {1, "c", std::nullopt, 100, std::nullopt, std::nullopt, false},
         3.5,
         0},
        // The beat-aligned position nearest to where the clock has run: 7.9 → 8.25.
        {"phase only",
         [&] { tempoClock.updateFromExternal(60, 7.9, std::nullopt, false); },
         {1, "c", std::nullopt, 60, std::nullopt, 0.25, true},
         8.25,
         0.25},
        {"position only",
         [] {},
         {1, "c", std::nullopt, 60, -0.25, std::nullopt, true},
         -0.25,
         0.75},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        ASSERT_TRUE(apply(row.command).isAccepted());
        // A running clock moves with time, so it is read at the fixture's uptime, where the
        // command left it.
        const auto snapshot = tempoClock.snapshot(uptime);
        EXPECT_DOUBLE_EQ(snapshot.positionBeats, row.position);
        EXPECT_DOUBLE_EQ(snapshot.phase, row.phase);
        EXPECT_EQ(tempoClock.bpm(), row.command.bpm);
        EXPECT_EQ(tempoClock.source(), ClockBus::Source::external);
        // The clock and the pipeline each hold a tempo, and the command has to set both.
        EXPECT_EQ(pipeline->bpm(), row.command.bpm);
        EXPECT_THAT(events.at(0).stateChanged()->changed, ElementsAre("pipeline.bpm"));
    }

    // A tempo glide ends where the clock puts the tempo.
    hub->applyCommand(set("pipeline.bpm", 200, RampMode::absolute, ControlRamp{1000}));
    apply(C::Clock{1, "c", std::nullopt, 90});
    queue->advance(2);
    EXPECT_EQ(pipeline->bpm(), 90);

    struct Refusal {
        C::Clock command;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {{1, "c", std::nullopt, 400}, "bpm 400.0 outside 20...300"},
        {{1, "c", std::nullopt, 19.5}, "bpm 19.5 outside 20...300"},
        {{1, "c", std::nullopt, nan}, "bpm nan outside 20...300"},
        {{1, "c", std::nullopt, 120, nan}, "positionBeats nan is not a finite number"},
        {{1, "c", std::nullopt, 120, 4, -inf}, "phase -inf is not a finite number"},
    };
    // The last refusal has a good tempo and position and fails on its phase alone, so an equal
    // snapshot afterwards means that nothing was written before the checks were done.
    const auto before = tempoClock.snapshot(uptime);
    for (const auto& refusal : refusals) {
        const auto outcome = apply(refusal.command);
        ASSERT_FALSE(outcome.isAccepted());
        EXPECT_EQ(outcome.error()->code, ControlErrorCode::valueOutOfRange);
        EXPECT_EQ(outcome.error()->message, refusal.message);
    }
    EXPECT_EQ(tempoClock.snapshot(uptime), before);
    EXPECT_EQ(pipeline->bpm(), 90);
}

TEST_F(HubHandlerTest, HelloPingAndDiscoverAnswerWithTheirReplies) {
    auto hello = [](std::optional<std::vector<std::int64_t>> versions) {
        C::Hello command{1, "h", std::nullopt, {"deck", ClientRole::controller}};
        command.client.supportedVersions = std::move(versions);
        return command;
    };
    auto outcome = apply(hello(std::nullopt));
    // The pointer is taken from the payload of outcome, so it must not be used once outcome is
    // assigned again below.
    const auto* reply = outcome.ack()->payload->get<ControlEvent::HelloReply>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "h");
    EXPECT_EQ(reply->server.name, "Lumetra");
    EXPECT_EQ(reply->server.version, lumetraServerVersion());
    EXPECT_EQ(reply->server.version, LUMETRA_VERSION);
    EXPECT_THAT(reply->server.supportedVersions, ElementsAre(1));
    EXPECT_THAT(reply->server.capabilities,
                ElementsAre("state.patch", "template.apply", "param.set", "param.batch",
                            "camera.switch", "camera.scan", "camera.mix.set", "camera.mix.toggle",
                            "trigger.fire", "clock", "panic", "subscribe", "discover", "ping"));
    // It is enough that 1 is somewhere in the list. Giving no list passes too, but an empty list
    // is refused.
    EXPECT_TRUE(apply(hello({{3, 1}})).isAccepted());
    for (const auto& [versions, text] : {std::pair{std::vector<std::int64_t>{}, "[]"},
                                         {std::vector<std::int64_t>{2, 3}, "[2, 3]"}}) {
        outcome = apply(hello(versions));
        EXPECT_EQ(outcome.error()->code, ControlErrorCode::unsupportedVersion);
        EXPECT_EQ(outcome.error()->message,
                  std::string("client supports versions ") + text + "; server speaks 1 only");
    }

    // The time lies 999 µs past a whole millisecond; the reply cuts that off and ends in 123,
    // where rounding would give 124.
    wallClock.now =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1'750'000'123'999));
    outcome = apply(C::Ping{1, "ping-1", std::nullopt});
    EXPECT_EQ(outcome.wireEvent(), ControlEvent(ControlEvent::Pong{1, "ping-1", 1'750'000'123}));

    pipeline->setEnabledStyleIDs({"edges"});
    outcome = apply(C::DiscoverRequest{1, "d", std::nullopt});
    const auto* discover = outcome.ack()->payload->get<ControlEvent::DiscoverReply>();
    ASSERT_TRUE(discover);
    EXPECT_EQ(discover->id, "d");
    EXPECT_THAT(discover->state.styles, ElementsAre("edges"));
    // This count and the next depend on the looks and cameras that the fixture sets up, and change
    // with them.
    EXPECT_EQ(discover->tunables.size(), 8u);
    EXPECT_EQ(discover->cameras.size(), 2u);
    EXPECT_EQ(discover->serverVersion, std::string(lumetraServerVersion()));
    EXPECT_EQ(discover->protocolVersion, 1);
    // A reply with the right fields could still hold a value that has no JSON form, so the
    // encoding is tried as well.
    EXPECT_TRUE(ControlCodec::encode(outcome.wireEvent()));
}

}  // namespace
}  // namespace lumetra
