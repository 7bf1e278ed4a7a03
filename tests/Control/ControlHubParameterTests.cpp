/*
 * Drives single parameter writes, batches and ramps through a real hub and pipeline, and checks
 * what the stack reads afterwards or how the refusal is worded. A test builds a command with the
 * fixture's set(), sends it to the hub, then looks at the outcome, the looks and the doubles, and
 * in places at the command log and broadcast events. Time is the manual queue's: glides move when
 * a test advances it, and tests also advance it between sets on the same path, which are subject
 * to a per-path limit. Refusals are checked for leaving state untouched as well as for their error
 * code.
 */
#include "Control/ControlHubTestSupport.h"

#include "Diagnostics/EventLog.h"
#include "TestSupport/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using IDSet = StylePipeline::IDSet;

// Declared inside the namespace, so the plain name resolves to this constant and not to the nan()
// function that <cmath> brings in.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Gives each test a hub that is already built over the fixture's pipeline. Tests that need another
// pipeline must drop this hub and build a new one.
class HubParameterTest : public testing::HubFixture {
protected:
    // The base call comes first because it creates the pipeline, which makeHub() dereferences.
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }

    // Without a connection the command reaches the hub as nullopt. Tests pass a random UUID where
    // a set should come from a connection of its own.
    ControlOutcome apply(const ControlCommand::ParamSet& command,
                         std::optional<UUID> connection = std::nullopt) {
        return hub->applyCommand(command, connection);
    }
};

TEST_F(HubParameterTest, ASetMovesAVisualizerParameterIsAckedLoggedAndBroadcast) {
    // 1.5 lies inside the gain range of 0 to 2, so an absolute set takes it as it stands. The id
    // expected below is the one set() derives from the path.
    const auto outcome = apply(set("visual.viz-a.gain", 1.5));
    ASSERT_TRUE(outcome.isAccepted());
    EXPECT_EQ(outcome.ack()->id, "set-visual.viz-a.gain");
    EXPECT_FALSE(outcome.ack()->payload);
    EXPECT_FALSE(outcome.ack()->applied);
    // Read from the look itself, so the test proves that the write arrived there and not just that
    // the hub acknowledged it.
    EXPECT_EQ(vizA->gain, 1.5);

    const auto log = hub->recentCommands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].commandType, "param.set");
    EXPECT_EQ(log[0].outcome, "ack");
    EXPECT_FALSE(log[0].detail);

    // One set must yield exactly one state event naming exactly one path; a second event or an
    // extra path fails here.
    const auto broadcast = takeStateEvents();
    ASSERT_EQ(broadcast.size(), 1u);
    EXPECT_THAT(broadcast[0].stateChanged()->changed, ElementsAre("visual.viz-a.gain"));
}

// Each row runs on a fresh stack: tempo 120, "passthrough" only, gains 1.
TEST_F(HubParameterTest, ModesRangesAndTargetsResolveAsTheTableSays) {
    // One command and its expected result. A row with `read` filled in must be accepted and is
    // compared with `expected`; a row with an empty `read` must be refused and is compared with
    // `code`, `message` and `detailPath`.
    struct Row {
        std::string path;
        double value;
        RampMode mode;
        // Accepted rows: what the stack reads afterwards.
        std::function<double()> read;
        // Ignored when `read` is empty, which is why the refused rows carry a plain 0 here.
        double expected;
        // Rejected rows.
        ControlErrorCode code = ControlErrorCode::internal;
        std::string message;
        // Left empty when the error must carry no detail at all; the check then expects its
        // absence, not just any value.
        std::optional<std::string> detailPath;
        // Extra setup for one row. It runs after the common reset, so it can override the values
        // set there, such as a tempo of 295 in place of 120.
        std::function<void()> before = {};
    };
    auto bpm = [this] { return pipeline->bpm(); };
    auto gain = [this] { return vizA->gain; };
    // On and off become 1 and 0 so that switches fit the same double comparison as the numeric
    // targets.
    auto edgesOn = [this] { return pipeline->enabledStyleIDs().contains("edges") ? 1.0 : 0.0; };
    // The enum is turned into a double for the same reason; the rows cast their expected mode in
    // the same way.
    auto scale = [this] { return double(pipeline->renderScaleController().mode()); };
    using M = RampMode;
    using C = ControlErrorCode;
    using Mode = RenderScaleController::Mode;
    // Normalized and relative values are clamped to the range, absolute ones outside it are
    // refused. For the tempo, 0.5 normalized gives 20 + 0.5 * 280 = 160, 2 normalized ends at 300,
    // and 295 + 10 relative also ends at 300, while 350 absolute is an error. For the gain, 1 - 3
    // relative stops at 0. Clamping does not rescue NaN or infinity: they are refused in every
    // mode tried here.
    const std::vector<Row> rows = {
        {"pipeline.bpm", 0.5, M::normalized, bpm, 160},
        {"pipeline.bpm", 2, M::normalized, bpm, 300},
        {"pipeline.bpm", -1, M::normalized, bpm, 20},
        {"pipeline.bpm", 10, M::relative, bpm, 300, {}, {}, {}, [this] { pipeline->setBPM(295); }},
        {"pipeline.bpm", 350, M::absolute, {}, 0, C::valueOutOfRange, "bpm 350.0 outside 20...300"},
        {" pipeline.bpm\n", 90, M::absolute, bpm, 90},
        {"visual.viz-a.gain",
         2.5,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "value 2.5 outside [0.0, 2.0] on visual.viz-a.gain"},
        {"visual.viz-a.gain", 1.5, M::normalized, gain, 2},
        {"visual.viz-a.gain", -3, M::relative, gain, 0},
        {"visual.viz-a.gain", 0.25, M::relative, gain, 1.25},
        {"style.edges.enabled", 0.5, M::relative, edgesOn, 1},
        {"style.edges.enabled",
         0.49,
         M::absolute,
         edgesOn,
         0,
         {},
         {},
         {},
         [this] {
             // "strobe" stays on beside "edges", so switching "edges" off does not empty the set
             // and the fallback to "passthrough" plays no part. Together with the row before, this
             // fixes the threshold: 0.5 is on, 0.49 is off.
             pipeline->setEnabledStyleIDs({"edges", "strobe"});
         }},
        {"pipeline.renderScale", 75, M::absolute, scale, double(Mode::threeQuarters)},
        {"pipeline.renderScale", 0, M::absolute, scale, double(Mode::automatic)},
        {"pipeline.renderScale",
         74.9,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "pipeline.renderScale must be 0 (auto), 100, 75 or 50",
         "pipeline.renderScale"},
        {"effect.grade.amount", 0.25, M::absolute,
         [this] { return pipeline->effectAmount("grade"); }, 0.25},
        {"style.edges.amount",
         0.25,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "no such parameter at style.edges.amount"},
        {"style.nope.enabled", 1, M::absolute, {}, 0, C::unknownAddress, "`nope` not registered"},
        {"visual.viz-a.nope",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "no such parameter at visual.viz-a.nope"},
        {"camera.cam-9.paused",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "no camera with identity `cam-9`"},
        {"template.6F9619FF-8B86-D011-B42D-00C04FC964FF",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "address `template.6F9619FF-8B86-D011-B42D-00C04FC964FF` not addressable via param.set"},
        {"camera.active",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "address `camera.active` not addressable via param.set"},
        {"camera.program",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "address `camera.program` not addressable via param.set"},
        {"pipeline.volume",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "address `pipeline.volume` not addressable via param.set"},
        {"pipeline.syphon",
         1,
         M::absolute,
         {},
         0,
         C::unknownAddress,
         "address `pipeline.syphon` not addressable via param.set"},
        {"style.edges",
         1,
         M::absolute,
         {},
         0,
         C::invalidAddress,
         "address `style.edges` does not match grammar"},
        // Commands built without the decoder may carry anything.
        {"pipeline.bpm", nan, M::absolute, {}, 0, C::valueOutOfRange, "bpm nan outside 20...300"},
        {"pipeline.bpm", inf, M::relative, {}, 0, C::valueOutOfRange, "bpm inf outside 20...300"},
        {"visual.viz-a.gain",
         nan,
         M::relative,
         {},
         0,
         C::valueOutOfRange,
         "value nan outside [0.0, 2.0] on visual.viz-a.gain"},
        {"visual.viz-a.gain",
         -inf,
         M::normalized,
         {},
         0,
         C::valueOutOfRange,
         "value -inf outside [0.0, 2.0] on visual.viz-a.gain"},
        {"style.edges.enabled",
         nan,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "value nan is not a finite number on style.edges.enabled"},
        {"pipeline.blackout",
         inf,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "value inf is not a finite number on pipeline.blackout"},
        {"camera.cam-1.paused",
         nan,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "value nan is not a finite number on camera.cam-1.paused"},
        {"pipeline.renderScale",
         nan,
         M::absolute,
         {},
         0,
         C::valueOutOfRange,
         "pipeline.renderScale must be 0 (auto), 100, 75 or 50",
         "pipeline.renderScale"},
    };
    for (const auto& row : rows) {
        // Names path and value in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.path + " " + std::to_string(row.value));
        // The reset makes rows independent of their order. Blackout and the paused cameras are not
        // reset, so the two checks at the end of the loop hold only while no accepted row touches
        // them.
        pipeline->setBPM(120);
        pipeline->setEnabledStyleIDs({"passthrough"});
        pipeline->renderScaleController().setMode(Mode::full);
        pipeline->setEffectAmount("grade", 1);
        vizA->gain = 1;
        if (row.before) {
            row.before();
        }
        // Taken after `before`, so that a row's own setup does not count as a change made by the
        // refused command.
        const auto captured = hub->captureForPersistence();
        const double gainBefore = vizA->gain;
        // Calls the handler directly instead of going through apply(): many rows write the same
        // path and the queue is not advanced between them.
        const auto outcome = hub->handleParamSet(set(row.path, row.value, row.mode), std::nullopt);
        if (row.read) {
            // The streamed text is evaluated only if the assertion fails, so error() is not
            // dereferenced for an accepted outcome.
            ASSERT_TRUE(outcome.isAccepted()) << outcome.error()->message;
            // An exact comparison is fine here, since expected values such as 160, 1.25 and 0.25
            // have exact binary forms.
            EXPECT_EQ(row.read(), row.expected);
            continue;
        }
        ASSERT_FALSE(outcome.isAccepted());
        EXPECT_EQ(outcome.error()->id, "set-" + row.path);
        EXPECT_EQ(outcome.error()->code, row.code);
        EXPECT_EQ(outcome.error()->message, row.message);
        if (row.detailPath) {
            EXPECT_EQ(outcome.error()->detail,
                      (ControlJSON::Object{{"path", ControlJSON(*row.detailPath)}}));
        } else {
            EXPECT_FALSE(outcome.error()->detail);
        }
        EXPECT_EQ(hub->captureForPersistence(), captured) << "a refusal changed the stack";
        EXPECT_EQ(vizA->gain, gainBefore);
        EXPECT_FALSE(pipeline->isBlackout());
        EXPECT_TRUE(receiver.paused.empty());
    }
}

TEST_F(HubParameterTest, TurningOffTheLastStyleLeavesPassthrough) {
    // With "edges" as the only enabled style, switching it off would leave the set empty; the
    // pipeline and the hub's registry must both show "passthrough" instead.
    pipeline->setEnabledStyleIDs({"edges"});
    ASSERT_TRUE(apply(set("style.edges.enabled", 0)).isAccepted());
    EXPECT_EQ(pipeline->enabledStyleIDs(), IDSet{"passthrough"});
    EXPECT_THAT(hub->registry().snapshotState().styles, ElementsAre("passthrough"));

    ASSERT_TRUE(apply(set("effect.grade.enabled", 1)).isAccepted());
    // 0.7 is above the 0.5 threshold and so counts as on.
    ASSERT_TRUE(apply(set("visual.viz-b.enabled", 0.7)).isAccepted());
    EXPECT_EQ(pipeline->enabledEffectIDs(), IDSet{"grade"});
    EXPECT_EQ(pipeline->enabledVisualizerIDs(), IDSet{"viz-b"});
}

TEST_F(HubParameterTest, TheStreamStartsOnlyWhenItCanAndAFailedStartIsAnInternalError) {
    auto stream = std::make_shared<testing::StreamOutputDouble>();
    hub->setStream(stream);

    // The double now answers canStart() with false. The hub must refuse before it tries, which the
    // start count of 0 proves.
    stream->configured = false;
    auto outcome = apply(set("pipeline.stream", 1));
    ASSERT_FALSE(outcome.isAccepted());
    EXPECT_EQ(outcome.error()->code, ControlErrorCode::valueOutOfRange);
    EXPECT_EQ(outcome.error()->message,
              "pipeline.stream needs a server and a stream key (Settings \u2192 STREAM)");
    EXPECT_EQ(stream->starts, 0);

    // It could start, and then did not: not an ack, and nothing changed.
    stream->configured = true;
    stream->startError = "the encoder could not be opened";
    // Opened just before the failing start, so the count of exactly 1 covers that attempt.
    testing::LogCapture logs;
    queue->advance(1);
    outcome = apply(set("pipeline.stream", 1), UUID::random());
    ASSERT_FALSE(outcome.isAccepted());
    EXPECT_EQ(outcome.error()->code, ControlErrorCode::internal);
    EXPECT_EQ(outcome.error()->message,
              "pipeline.stream: start failed: the encoder could not be opened");
    EXPECT_EQ(logs.count(LogCategory::control,
                         "pipeline.stream: start failed: the encoder could not be opened"),
              1u);
    EXPECT_FALSE(stream->on);
    EXPECT_EQ(hub->recentCommands().back().outcome, "error.internal");
    EXPECT_FALSE(hub->lastAcceptedAt(set("pipeline.stream", 1), std::nullopt));

    // startError stays in force until it is cleared; without this line the next start would fail
    // as well.
    stream->startError.reset();
    queue->advance(1);
    ASSERT_TRUE(apply(set("pipeline.stream", 1)).isAccepted());
    EXPECT_TRUE(stream->on);
    queue->advance(1);
    ASSERT_TRUE(apply(set("pipeline.stream", 1)).isAccepted()) << "already on: nothing to do";
    // Counts attempts, not successes: one failed start and one that worked. The set sent while the
    // stream was already on added none, or this would be 3.
    EXPECT_EQ(stream->starts, 2);
    queue->advance(1);
    ASSERT_TRUE(apply(set("pipeline.stream", 0)).isAccepted());
    EXPECT_FALSE(stream->on);

    // In a batch the entries before it are committed: it stays accepted, and the operator is
    // told through the event log.
    stream->startError = "no route to the server";
    // Blackout stands before the stream on purpose: the failure of the second entry must leave the
    // first one applied.
    ControlCommand::ParamBatch batch{
        1, "batch-stream", std::nullopt, {{"pipeline.blackout", 1}, {"pipeline.stream", 1}}};
    outcome = hub->applyCommand(batch);
    EXPECT_TRUE(outcome.isAccepted());
    EXPECT_TRUE(pipeline->isBlackout());
    const auto entries = EventLog::shared().snapshot();
    // Guards the back() calls that follow, which are undefined on an empty list.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().category, "stream");
    EXPECT_EQ(entries.back().text, "pipeline.stream: start failed: no route to the server");
}

TEST_F(HubParameterTest, FrameSharingIsAddressableOnceTheHubHasIt) {
    auto syphon = std::make_shared<testing::PipeWireFrameSharingDouble>();
    // Until this call the hub has no frame sharing, and the same path is refused as not
    // addressable, as the table test above expects.
    hub->setSyphon(syphon);
    ASSERT_TRUE(apply(set("pipeline.syphon", 1)).isAccepted());
    EXPECT_TRUE(syphon->enabled);
    // Taking the object away must bring the refusal back, so addressability follows the current
    // object and not the one seen first.
    hub->setSyphon(nullptr);
    EXPECT_EQ(apply(set("pipeline.syphon", 0), UUID::random()).error()->code,
              ControlErrorCode::unknownAddress);
}

// A visualizer that also shows a meter: "level" can be read but not set, "peak" neither.
class MeterVisualizer final : public testing::TestVisualizer {
public:
    using TestVisualizer::TestVisualizer;
    // Extends the base list, so "gain" stays writable beside the two extra entries. "level" has a
    // getter alone and "peak" has neither function; code that walks the list must test a function
    // before it calls it.
    std::vector<TunableParameter> parameters() override {
        auto list = TestVisualizer::parameters();
        list.push_back(
            {.id = "level", .title = "Level", .range = {0, 1}, .get = [] { return 0.5; }});
        list.push_back({.id = "peak", .title = "Peak", .range = {0, 1}});
        return list;
    }
};

TEST_F(HubParameterTest, AParameterThatCannotBeWrittenIsNeitherSetNorGlided) {
    // The hub was given a reference to the old pipeline, so it has to go before that pipeline is
    // replaced. The new look must also be in the catalogue before build() runs.
    hub.reset();
    auto meter = std::make_shared<MeterVisualizer>("viz-meter", log);
    looks.visualizer(meter);
    pipeline = build(looks.catalogue);
    makeHub();
    pipeline->setEnabledVisualizerIDs({"viz-meter"});

    using Curve = ControlRamp::Curve;
    // Each path is tried at once and with a 500 ms ramp, because a glide takes its own route and
    // could otherwise accept a target that it can never write.
    for (const std::string path : {"visual.viz-meter.level", "visual.viz-meter.peak"}) {
        for (const auto& ramp :
             {std::optional<ControlRamp>(), std::optional(ControlRamp{500, Curve::linear})}) {
            const auto outcome = apply(set(path, 0.25, RampMode::relative, ramp), UUID::random());
            ASSERT_FALSE(outcome.isAccepted()) << path;
            EXPECT_EQ(outcome.error()->code, ControlErrorCode::unknownAddress);
            EXPECT_EQ(outcome.error()->message, "no such parameter at " + path);
        }
    }
    // The refused ramps must not leave a glide behind.
    EXPECT_TRUE(hub->ramps().active().empty());

    // A template transition glides the writable values of the look and skips the others.
    const UUID id = UUID::random();
    // The template names one writable value and one read-only value of the same look, so the
    // transition has something to glide and something to skip.
    templateStore.saved = {{id, "Meter", {{"viz-meter", {{"gain", 2}, {"level", 1}}}}}};
    ASSERT_TRUE(hub->applyCommand(ControlCommand::TemplateApply{1, "t", std::nullopt, id.string(),
                                                                ControlRamp{1000, Curve::linear}})
                    .isAccepted());
    std::vector<std::string> gliding;
    for (const auto& [path, ramp] : hub->ramps().active()) {
        gliding.push_back(path);
    }
    EXPECT_THAT(gliding, ElementsAre("visual.viz-meter.gain"));
    // 1.1 s takes the queue past the end of the 1000 ms transition, where the gain must stand
    // exactly on its target.
    queue->advance(1.1);
    EXPECT_EQ(meter->gain, 2);
}

TEST_F(HubParameterTest, PausingACameraTogglesOnlyWhenTheStateDiffers) {
    // Put in place directly, without the toggle call, so the counter still stands at 0.
    receiver.paused.insert("cam-2");
    ASSERT_TRUE(apply(set("camera.cam-2.paused", 1)).isAccepted());
    // The receiver offers a toggle and no plain "pause", so the hub has to compare first. A blind
    // toggle here would resume "cam-2" although the command asked for a pause.
    EXPECT_EQ(receiver.pauseToggles, 0);
    ASSERT_TRUE(apply(set("camera.cam-1.paused", 0.8)).isAccepted());
    EXPECT_EQ(receiver.pauseToggles, 1);
    EXPECT_TRUE(receiver.paused.contains("cam-1"));
    queue->advance(1);
    ASSERT_TRUE(apply(set("camera.cam-2.paused", 0)).isAccepted());
    EXPECT_FALSE(receiver.paused.contains("cam-2"));
}

TEST_F(HubParameterTest, ABatchIsAllOrNothing) {
    // Two faulty entries sit between two good ones. This shows that every faulty path is reported,
    // in entry order, and that neither the good entry before them nor the one after them takes
    // effect.
    ControlCommand::ParamBatch batch{1,
                                     "b1",
                                     std::nullopt,
                                     {{"visual.viz-a.gain", 0.5},
                                      {"visual.viz-a.missing", 1},
                                      {"bad path", 1},
                                      {"pipeline.blackout", 1}}};
    auto outcome = hub->applyCommand(batch);
    ASSERT_FALSE(outcome.isAccepted());
    EXPECT_EQ(outcome.error()->code, ControlErrorCode::partialRejected);
    EXPECT_EQ(outcome.error()->message, "rejected paths: visual.viz-a.missing, bad path");
    EXPECT_EQ(outcome.error()->detail,
              (ControlJSON::Object{
                  {"offending", ControlJSON::Array{"visual.viz-a.missing", "bad path"}}}));
    EXPECT_EQ(vizA->gain, 1) << "the first entry was applied";
    EXPECT_FALSE(pipeline->isBlackout());

    // Relative entries on one path build on each other, and batches bypass the per-path limit.
    pipeline->setBPM(120);
    batch = {1,
             "b2",
             std::nullopt,
             {{"pipeline.bpm", 5, RampMode::relative}, {"pipeline.bpm", 5, RampMode::relative}}};
    ASSERT_TRUE(hub->applyCommand(batch).isAccepted());
    // 120 + 5 + 5: the second entry starts from the first one's result. If both had started from
    // 120, this would read 125.
    EXPECT_EQ(pipeline->bpm(), 130);
    ASSERT_TRUE(hub->applyCommand(batch).isAccepted());
    EXPECT_EQ(pipeline->bpm(), 140);
    EXPECT_EQ(hub->limiterKeyCount(), 0u);
    // Sent with no advance of the queue after two batches on the same path; a batch that counted
    // against the limit would make this set fail.
    ASSERT_TRUE(apply(set("pipeline.bpm", 100)).isAccepted()) << "a batch starts no interval";

    // The first counts outside the permitted 1 to 256 on either side. The entries themselves are
    // valid, so the count alone causes the refusal.
    for (const std::size_t count : {std::size_t(0), std::size_t(257)}) {
        batch = {1, "b3", std::nullopt,
                 std::vector<ControlCommand::ParamBatch::Entry>(count, {"pipeline.blackout", 1})};
        outcome = hub->applyCommand(batch);
        ASSERT_FALSE(outcome.isAccepted());
        EXPECT_EQ(outcome.error()->code, ControlErrorCode::invalidEnvelope);
        EXPECT_EQ(outcome.error()->message,
                  "param.batch needs 1...256 entries, got " + std::to_string(count));
        EXPECT_EQ(outcome.error()->detail, (ControlJSON::Object{{"path", "entries"}}));
    }
}

TEST_F(HubParameterTest, RampsGlideFromTheValueReachedAndZeroMillisecondsIsAtOnce) {
    using Curve = ControlRamp::Curve;
    ASSERT_TRUE(
        apply(set("visual.viz-a.gain", 0, RampMode::absolute, ControlRamp{0, Curve::linear}))
            .isAccepted());
    EXPECT_EQ(vizA->gain, 0);
    // A ramp of 0 ms must not start the ticker, since the value has already been written.
    EXPECT_FALSE(hub->ramps().isTicking());

    queue->advance(1);
    ASSERT_TRUE(
        apply(set("visual.viz-a.gain", 2, RampMode::absolute, ControlRamp{1000, Curve::linear}))
            .isAccepted());
    EXPECT_EQ(vizA->gain, 0) << "a glide moves only on its steps";
    queue->advance(0.5);
    // Halfway through a linear glide from 0 to 2 the value is 1. The tolerance is a little over
    // one step: at 60 steps a second, one step moves it 2 / 60, about 0.033.
    EXPECT_NEAR(vizA->gain, 1.0, 0.04);

    // A second glide on the same path starts where the first one stands.
    const double reached = vizA->gain;
    ASSERT_TRUE(
        apply(set("visual.viz-a.gain", 0, RampMode::absolute, ControlRamp{100, Curve::linear}))
            .isAccepted());
    ASSERT_EQ(hub->ramps().active().size(), 1u);
    // Compared with the value read just before, so the new glide may neither jump back to 0 nor
    // ahead to the old target of 2.
    EXPECT_EQ(hub->ramps().active().begin()->second.start, reached);
    // 0.2 s is twice the length of the new glide; the old one, replaced on this path, must not
    // pull the gain up again.
    queue->advance(0.2);
    EXPECT_EQ(vizA->gain, 0);
    EXPECT_FALSE(hub->ramps().isTicking());

    // 1 ms is a glide that ends on its first step.
    ASSERT_TRUE(apply(set("pipeline.bpm", 150, RampMode::absolute, ControlRamp{1, Curve::easeIn}))
                    .isAccepted());
    // Accepting the command does not write the value, even for so short a ramp; the first step
    // 1/60 s later is already past 1 ms and lands on the target.
    EXPECT_EQ(pipeline->bpm(), 120);
    queue->advance(1.0 / 60.0);
    EXPECT_EQ(pipeline->bpm(), 150);
    EXPECT_TRUE(hub->ramps().active().empty());
}

TEST_F(HubParameterTest, AGlidingTempoIsBroadcastOnItsStepsAndOtherGlidesAreNot) {
    queue->advance(1);
    ASSERT_TRUE(apply(set("visual.viz-a.gain", 2, RampMode::absolute,
                          ControlRamp{500, ControlRamp::Curve::linear}))
                    .isAccepted());
    ASSERT_TRUE(apply(set("pipeline.bpm", 180, RampMode::absolute,
                          ControlRamp{500, ControlRamp::Curve::linear}))
                    .isAccepted());
    queue->advance(0.1);
    // Throws away the events collected so far, including those from the two commands themselves,
    // so that just the glide steps remain to be counted.
    takeStateEvents();
    queue->advance(0.5);
    const auto broadcast = takeStateEvents();
    // 0.4 s of the tempo glide is left at this point, which gives about 12 events at one per 1/30
    // s; 10 leaves room for rounding at the ends.
    ASSERT_GE(broadcast.size(), 10u) << "about one per 1/30 s while the tempo glides";
    for (const auto& event : broadcast) {
        // The gain glides over the same period, so its path would appear here if its steps were
        // broadcast as well.
        EXPECT_THAT(event.stateChanged()->changed, ElementsAre("pipeline.bpm"));
    }
    EXPECT_EQ(pipeline->bpm(), 180);
}

}  // namespace
}  // namespace lumetra
