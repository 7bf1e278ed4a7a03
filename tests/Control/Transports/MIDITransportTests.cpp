/*
 * Checks how MIDI input becomes hub commands: notes, control changes and program changes through
 * the learn map, and clock messages as tempo and transport state. Bytes go in through feed or
 * tick, or through the fake platform, whose messages wait on the main queue until it runs. Results
 * are read from the trigger bus, the visuals, the tempo clock and the hub's log. The later tests
 * cover the platform side: the order in which its objects are made and disposed, and how sources
 * that come and go are followed. Time stands still unless a test advances the queue.
 */
#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/FakeMIDIInputSystem.h"
#include "Control/Transports/MIDILearnMap.h"
#include "Control/Transports/MIDITransport.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumetra {
namespace {

using Kind = MIDISource::Kind;

// A transport over the real hub of the fixture, started on the fake platform MIDI. Messages go
// in as the MIDI thread would hand them over (through the installed receivers, then the main
// queue), or straight to the parser as recorded lists.
class MIDITransportTest : public testing::HubFixture {
protected:
    // Shared with the fake system inside the transport, so a test can change the sources while it
    // runs and read the recorded calls after it is gone.
    std::shared_ptr<testing::FakeMIDIInputSystem::State> platform =
        std::make_shared<testing::FakeMIDIInputSystem::State>();
    std::unique_ptr<MIDILearnMap> learnMap;
    std::shared_ptr<MIDITransport> transport;

    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
        // Must exist before the transport, which is handed a reference to it.
        learnMap = std::make_unique<MIDILearnMap>(defaults, health, wallClock.function());
        transport = make();
    }
    void TearDown() override {
        // Dropped while the hub and queue of the base fixture still exist.
        transport.reset();
        HubFixture::TearDown();
    }

    // A further call gives a transport with no tempo history or learn target, over the same hub,
    // learn map and platform.
    std::shared_ptr<MIDITransport> make() {
        return std::make_shared<MIDITransport>(
            hub, *learnMap, queue, std::make_unique<testing::FakeMIDIInputSystem>(platform),
            queue->clock());
    }
    // Skips the installed receivers, so start is not needed. Running the queue until idle does not
    // advance the clock, so a value parked by the hub stays parked.
    void feed(std::vector<std::uint8_t> bytes) {
        transport->handleRawMIDIBytes(bytes);
        queue->runUntilIdle();
    }
    void bind(Kind kind, int channel, int value, MIDIBinding::Action action) {
        learnMap->add({{kind, channel, value}, std::move(action)});
    }
    // The names and velocities fired on the trigger bus so far.
    std::vector<std::pair<std::string, double>> fired() const {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& event : *triggers.recent()) {
            out.emplace_back(event.name, event.velocity);
        }
        return out;
    }
    std::vector<ControlHub::HubLogEntry> logged(std::string_view type) const {
        std::vector<ControlHub::HubLogEntry> out;
        for (const auto& entry : hub->recentCommands()) {
            if (entry.commandType == type) {
                out.push_back(entry);
            }
        }
        return out;
    }
    // 0xF8 is the MIDI timing clock, sent 24 times per quarter note. The time goes in with the
    // byte, so a test can play seconds of clock without advancing the queue.
    void tick(double time) {
        transport->handleRawMIDIBytes(std::vector<std::uint8_t>{0xF8}, std::vector<double>{time});
    }
    // n ticks of a steady tempo from start; returns the time of the last.
    double ticks(double bpm, int n, double start) {
        // At 120 bpm this is 60 / 2880, about 0.0208 s.
        const double interval = 60.0 / (bpm * 24.0);
        for (int i = 0; i < n; ++i) {
            // Each time is computed from the start instead of added up, so rounding errors do not
            // gather over a long run.
            tick(start + i * interval);
        }
        // To continue the same clock, the next call has to start one interval after this time. n
        // must be at least 1.
        return start + (n - 1) * interval;
    }
};

using P = std::pair<std::string, double>;

// The low four bits of the status byte hold the channel from 0, while bindings count from 1: 0x90
// is channel 1 and 0x91 channel 2. Velocity is divided by 127, so 64 arrives as 64/127, about
// 0.504.
TEST_F(MIDITransportTest, NoteOnsFireTheirTriggerOrTheNotesOwn) {
    bind(Kind::note, 1, 36, MIDIBinding::TriggerFire{"kick"});
    bind(Kind::note, 1, 38, MIDIBinding::ParamSet{"visual.viz-a.gain", RampMode::normalized});
    feed({0x90, 60, 127,    // unbound: "midi-note-60"
          0x90, 61, 0,      // velocity 0: nothing
          0x80, 62, 100,    // note-off: nothing
          0x90, 36, 64,     // bound to a trigger
          0x91, 36, 127,    // channel 2: not the binding's source
          0x90, 38, 127});  // bound to another action: the note's own trigger
    EXPECT_EQ(fired(), (std::vector<P>{{"midi-note-60", 1.0},
                                       {"kick", 64.0 / 127.0},
                                       {"midi-note-36", 1.0},
                                       {"midi-note-38", 1.0}}));
    // Note 38 is bound to this parameter, but a note does not set it.
    EXPECT_EQ(vizA->gain, 1);
    const auto entries = logged("trigger.fire");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].outcome, "ack");
    // No client connection stands behind a MIDI command, so the log entry carries none.
    EXPECT_FALSE(entries[0].connectionID);
    EXPECT_TRUE(entries[0].commandID.starts_with("midi-"));
    // The id is "midi-", five characters, followed by a UUID.
    EXPECT_TRUE(UUID::parse(entries[0].commandID.substr(5)));
}

TEST_F(MIDITransportTest, ControlChangesActThroughTheirBindingOnly) {
    bind(Kind::cc, 1, 7, MIDIBinding::ParamSet{"visual.viz-a.gain", RampMode::normalized});
    bind(Kind::cc, 1, 8, MIDIBinding::ParamSet{"visual.viz-b.gain", RampMode::relative});
    bind(Kind::cc, 1, 64, MIDIBinding::TriggerFire{"hold"});
    // Normalized mode divides by 127, so 127 becomes 1.0, the top of the parameter's range.
    feed({0xB0, 7, 127});
    EXPECT_EQ(vizA->gain, 2);
    // Within the hub's 1/60 s per path: parked, then applied; 0 is sent like any value.
    feed({0xB0, 7, 0});
    // 0.02 s is just over 1/60 s, about 0.0167, so the parked value is due.
    queue->advance(0.02);
    EXPECT_EQ(vizA->gain, 0);
    // Other modes carry the raw 0 to 127.
    feed({0xB0, 8, 1});
    EXPECT_EQ(vizB->gain, 2);
    // None of the three acts: the first is on channel 2, the second controller has no binding, and
    // value 0 is a release for a trigger binding.
    feed({0xB1, 7, 64, 0xB0, 9, 127, 0xB0, 64, 0});
    EXPECT_EQ(vizA->gain, 0);
    EXPECT_TRUE(fired().empty());
    feed({0xB0, 64, 127});
    EXPECT_EQ(fired(), (std::vector<P>{{"hold", 1.0}}));
    for (const auto& entry : logged("param.set")) {
        EXPECT_FALSE(entry.connectionID);
    }
}

TEST_F(MIDITransportTest, ProgramChangesApplyOnlyTemplateBindingsStraightThroughTheHub) {
    PipelineTemplate saved{UUID::random(), "cold", {}};
    templateStore.saved.push_back(saved);
    bind(Kind::programChange, 1, 3, MIDIBinding::TemplateApply{saved.id.string()});
    bind(Kind::programChange, 1, 4, MIDIBinding::TriggerFire{"kick"});
    bind(Kind::programChange, 1, 5, MIDIBinding::TemplateApply{"no-such-template"});
    bind(Kind::cc, 1, 20, MIDIBinding::TemplateApply{saved.id.string()});
    // Counted beforehand, so the check below sees a save caused by the template and not one from
    // the setup.
    const int savesBefore = scheduler->scheduled;
    feed({0xC0, 3});
    EXPECT_EQ(templateStore.applications, 1);
    EXPECT_GT(scheduler->scheduled, savesBefore);
    // Program 4 is bound to a trigger, which program changes do not fire; the second message is on
    // channel 2, and program 9 has no binding.
    feed({0xC0, 4, 0xC1, 3, 0xC0, 9});
    EXPECT_EQ(templateStore.applications, 1);
    EXPECT_TRUE(fired().empty());
    // The id is not checked by the transport: the command goes to the hub, which answers with an
    // error that shows in the log.
    feed({0xC0, 5});
    // Pads: a template on a press, not on a release; no 60 Hz limit.
    feed({0xB0, 20, 0, 0xB0, 20, 1, 0xB0, 20, 2});
    // One application from program 3 and two from the presses with values 1 and 2, all at the same
    // clock time. With the refused one, that makes four log entries.
    EXPECT_EQ(templateStore.applications, 3);
    const auto entries = logged("template.apply");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].outcome, "ack");
    EXPECT_EQ(entries[1].outcome, "error.unknown_address");
    EXPECT_TRUE(entries[1].detail->starts_with("no template with id `no-such-template`"));
}

// Skipping must leave the parser at the next status byte, so most cases end with a valid note that
// has to fire. The truncated ones show that complete messages before the break still count.
TEST_F(MIDITransportTest, TheParserSkipsWhatItDoesNotTakeAndStopsAtATruncatedMessage) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<P> fired;
    };
    for (const auto& c : std::vector<Case>{
             {"stray data bytes", {60, 127, 0x90, 60, 1}, {{"midi-note-60", 1.0 / 127.0}}},
             {"sysex up to the next status",
              {0xF0, 0x7E, 0x01, 0xF7, 0x90, 61, 127},
              {{"midi-note-61", 1.0}}},
             {"song position", {0xF2, 0x10, 0x20, 0x90, 62, 127}, {{"midi-note-62", 1.0}}},
             {"pressure, pitch bend, aftertouch",
              {0xD0, 5, 0xE0, 0, 64, 0xA0, 60, 9, 0x90, 63, 127},
              {{"midi-note-63", 1.0}}},
             {"a real-time byte between", {0xFE, 0x90, 64, 127}, {{"midi-note-64", 1.0}}},
             {"truncated control change ends the list", {0xB0, 7}, {}},
             {"truncated note-on", {0x90, 65, 127, 0x90, 66}, {{"midi-note-65", 1.0}}},
             {"truncated program change", {0xC0}, {}},
         }) {
        SCOPED_TRACE(c.what);
        // Marks the start of a case. It is counted in the size taken next, so it is cut off
        // together with the events of earlier cases.
        triggers.fire("reset", 0);
        const std::size_t before = triggers.recent()->size();
        feed(c.bytes);
        std::vector<P> now = fired();
        now.erase(now.begin(), now.begin() + std::ptrdiff_t(before));
        EXPECT_EQ(now, c.fired);
    }
}

TEST_F(MIDITransportTest, MessagesFromThePlatformReachTheParserOnTheMainQueueOnly) {
    ASSERT_TRUE(transport->start());
    platform->sendToDestination({0x90, 60, 127}, 0);
    // 0x99 is channel 10. A note without a binding fires its own trigger whatever the channel, so
    // the name has no channel in it.
    platform->sendFromSource({0x99, 36, 127}, 0);
    // Dropped on the MIDI thread: system common and sysex never make a task.
    const std::size_t pending = queue->pendingCount();
    platform->sendFromSource({0xF2, 0x10, 0x20}, 0);
    platform->sendFromSource({0xF0, 0x7E, 0xF7}, 0);
    EXPECT_EQ(queue->pendingCount(), pending);
    // Nothing has fired yet, because the receivers hand messages over and do not parse them on the
    // calling thread.
    EXPECT_TRUE(fired().empty());
    queue->runUntilIdle();
    EXPECT_EQ(fired(), (std::vector<P>{{"midi-note-60", 1.0}, {"midi-note-36", 1.0}}));

    // A message in flight when the transport goes does nothing.
    platform->sendFromSource({0x90, 61, 127}, 0);
    // The task for note 61 is still in the queue here. When it runs, the transport no longer
    // exists, so it must not rely on it.
    transport.reset();
    queue->runUntilIdle();
    EXPECT_EQ(fired().size(), 2u);
}

// The filter looks at the first byte: channel messages and real-time bytes are kept, while sysex,
// system common, stray data and empty input give size 0. A control change that lacks its value is
// kept as it is, since dealing with truncation is the parser's work.
TEST_F(MIDITransportTest, KeepingAPlatformMessage) {
    struct Case {
        std::vector<std::uint8_t> message;
        std::vector<std::uint8_t> kept;
    };
    for (const auto& c : std::vector<Case>{{{0x90, 60, 127}, {0x90, 60, 127}},
                                           {{0xC5, 3}, {0xC5, 3}},
                                           {{0xD0, 3}, {0xD0, 3}},
                                           {{0xE0, 0, 64}, {0xE0, 0, 64}},
                                           {{0xB0, 7}, {0xB0, 7}},
                                           {{0xF8}, {0xF8}},
                                           {{0xFA}, {0xFA}},
                                           {{0xF0, 1, 2, 0xF7}, {}},
                                           {{0xF2, 1, 2}, {}},
                                           {{0xF1, 1}, {}},
                                           {{60, 1}, {}},
                                           {{}, {}}}) {
        const auto kept = MIDITransport::keepMIDI1Message(c.message);
        // The bytes lie in a fixed buffer, of which just the first size entries belong to the
        // message.
        EXPECT_EQ(std::vector<std::uint8_t>(kept.bytes.begin(), kept.bytes.begin() + kept.size),
                  c.kept);
    }
}

TEST_F(MIDITransportTest, LearningBindsTheNextSourceInsteadOfActing) {
    transport->armLearning(MIDIBinding::ParamSet{"visual.viz-a.gain", RampMode::normalized});
    EXPECT_TRUE(transport->isLearning());
    // Note-offs and data bytes do not end learning.
    feed({0x80, 60, 0, 0xB1, 74, 10});
    EXPECT_FALSE(transport->isLearning());
    EXPECT_EQ(vizA->gain, 1);
    ASSERT_EQ(learnMap->bindings().size(), 1u);
    EXPECT_EQ(learnMap->bindings()[0].source, (MIDISource{Kind::cc, 2, 74}));
    feed({0xB1, 74, 127});
    EXPECT_EQ(vizA->gain, 2);

    transport->armLearning(MIDIBinding::TriggerFire{"boom"});
    // The press that teaches the note is silent, even without the fired target; the same press
    // again acts through the new binding.
    feed({0x90, 60, 100});
    EXPECT_TRUE(fired().empty());
    feed({0x90, 60, 100});
    EXPECT_EQ(fired(), (std::vector<P>{{"boom", 100.0 / 127.0}}));

    // Learning again replaces the source's binding; a cancelled target binds nothing.
    transport->armLearning(MIDIBinding::TemplateApply{"t"});
    feed({0xB1, 74, 1});
    transport->armLearning(MIDIBinding::TriggerFire{"never"});
    transport->cancelLearning();
    // With learning cancelled, this program change is an ordinary message without a binding. Had
    // the target remained, the list would hold three entries.
    feed({0xC0, 2});
    ASSERT_EQ(learnMap->bindings().size(), 2u);
    // The relearned controller moved behind note 60, because a replaced binding is added at the
    // end.
    EXPECT_EQ(learnMap->bindings()[1],
              (MIDIBinding{{Kind::cc, 2, 74}, MIDIBinding::TemplateApply{"t"}}));
}

TEST_F(MIDITransportTest, ASteadyClockSendsItsTempoOnceAndStartSendsPositionZero) {
    // 120 bpm: the second tick sends 120.0, not playing; nothing more while it holds.
    double last = ticks(120, 2, 10.0);
    ASSERT_EQ(logged("clock").size(), 1u);
    EXPECT_EQ(tempoClock.bpm(), 120);
    EXPECT_FALSE(tempoClock.playing());
    // Starts one interval, 60 / 2880 s, after the last tick, so the transport sees one unbroken
    // clock.
    last = ticks(120, 48, last + 60.0 / 2880);
    EXPECT_EQ(logged("clock").size(), 1u);

    // Puts the clock at a position other than zero, so that the reset by the start message can be
    // seen.
    tempoClock.updateFromExternal(120, 7.5, 0.5, false);
    feed({0xFA});
    EXPECT_EQ(logged("clock").size(), 2u);
    EXPECT_TRUE(tempoClock.playing());
    EXPECT_EQ(tempoClock.positionBeats(), 0);
    EXPECT_EQ(tempoClock.phase(), 0);
    // The same clock after start: 120 was sent already.
    ticks(120, 48, last + 1);
    EXPECT_EQ(logged("clock").size(), 2u);

    // Continue keeps the position; stop sends the current window's tempo, not playing.
    tempoClock.updateFromExternal(120, 3, 0.25, false);
    feed({0xFB});
    EXPECT_TRUE(tempoClock.playing());
    EXPECT_EQ(tempoClock.positionBeats(), 3);
    // Taken after the continue message, so the rise is due to the new tempo or the stop.
    const int savesBefore = scheduler->scheduled;
    ticks(128, 12, last + 10);
    feed({0xFC});
    EXPECT_FALSE(tempoClock.playing());
    EXPECT_EQ(tempoClock.bpm(), 128);
    // A new tempo is saved with the stack.
    EXPECT_GT(scheduler->scheduled, savesBefore);
    for (const auto& entry : logged("clock")) {
        EXPECT_EQ(entry.outcome, "ack");
    }
}

// Ticks 0.6 s apart would amount to about 4.2 bpm, 60 / (0.6 * 24). No tempo is sent for them, not
// even one raised to the lower limit.
TEST_F(MIDITransportTest, StartBeforeAnyTempoSends120AndSparseTicksSendNothing) {
    for (int i = 0; i < 10; ++i) {
        tick(10.0 + i * 0.6);
    }
    EXPECT_TRUE(logged("clock").empty());
    // Start does not take over this 90: with no tempo measured, it sends 120 and position zero.
    tempoClock.updateFromExternal(90, 5, 0.5, false);
    feed({0xFA});
    EXPECT_EQ(tempoClock.bpm(), 120);
    EXPECT_EQ(tempoClock.positionBeats(), 0);
    EXPECT_TRUE(tempoClock.playing());
    // A stop with fewer than 2 ticks in the window keeps the tempo last sent.
    tick(20);
    feed({0xFC});
    EXPECT_EQ(tempoClock.bpm(), 120);
    EXPECT_FALSE(tempoClock.playing());
}

// Tempo is limited to 20 to 300 and rounded to one decimal, halves upwards: 128.25 gives 128.3 and
// 128.04 gives 128.0. 299.96 reaches 300.0 by rounding, 305 by the limit.
TEST_F(MIDITransportTest, TempoIsClampedAndRoundedToATenth) {
    struct Case {
        double raw;
        double sent;
    };
    for (const auto& c :
         {Case{19, 20.0}, Case{20, 20.0}, Case{305, 300.0}, Case{300, 300.0}, Case{299.96, 300.0},
          Case{128.04, 128.0}, Case{128.25, 128.3}, Case{128.26, 128.3}, Case{127.95, 128.0}}) {
        EXPECT_EQ(MIDITransport::roundedBpm(c.raw), c.sent) << c.raw;
    }
    // The same from ticks, each clock on a transport of its own.
    for (const auto& c :
         {Case{19, 20.0}, Case{305, 300.0}, Case{128.04, 128.0}, Case{128.26, 128.3}}) {
        // The tick times begin at 10.0 again in each case, so an old transport would see time run
        // backwards and mix two tempos.
        transport = make();
        ticks(c.raw, 24, 10.0);
        EXPECT_EQ(tempoClock.bpm(), c.sent) << c.raw;
    }
    // A change of one tenth is sent.
    transport = make();
    double last = ticks(128.0, 24, 50.0);
    const auto sent = logged("clock").size();
    // 48 ticks are two beats, about 0.94 s, enough for the measurement to leave the 128.0 ticks
    // behind.
    ticks(128.1, 48, last + 60.0 / (128.1 * 24));
    EXPECT_EQ(tempoClock.bpm(), 128.1);
    EXPECT_GT(logged("clock").size(), sent);
}

TEST_F(MIDITransportTest, TicksWithAMillisecondOfJitterAt128StayWithin06Bpm) {
    ASSERT_TRUE(transport->start());
    const double interval = 60.0 / (128.0 * 24.0);
    // A fixed seed gives the same jitter on each run, so a failure can be repeated. The 32-bit
    // unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    double worst = 0;
    for (int i = 0; i < 480; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits become a number from 0 up to 1, then from -1 up to 1, then at most a
        // millisecond either way. A shifted value of 0 gives -0.001 s, and 2^23 gives 0.
        const double jitter = (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0) * 0.001;
        // Stamped on the MIDI thread; the main queue runs later.
        platform->sendFromSource({0xF8}, 100.0 + i * interval + jitter);
        // The queue moves in even steps while the stamps carry the jitter, so the test depends on
        // the stamps being used for the measurement.
        queue->advance(interval);
        // Leaves out the first 24 ticks, one beat, while the measurement still rests on few
        // intervals.
        if (i >= 24) {
            worst = std::max(worst, std::abs(tempoClock.bpm() - 128.0));
        }
    }
    EXPECT_LE(worst, 0.6);
}

TEST_F(MIDITransportTest, TicksWithoutATimeTakeTheQueuesClock) {
    const double interval = 60.0 / (100.0 * 24.0);
    for (int i = 0; i < 24; ++i) {
        // Without a list of times, the moment of the call on the queue's clock counts: here one
        // tick each 0.025 s, which is 100 bpm.
        transport->handleRawMIDIBytes(std::vector<std::uint8_t>{0xF8});
        queue->advance(interval);
    }
    EXPECT_NEAR(tempoClock.bpm(), 100, 0.05);
}

TEST_F(MIDITransportTest, StartMakesThePlatformObjectsInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        // Points to the field of the fake's state that makes one step fail, so one loop can cover
        // the three steps.
        std::optional<std::string> testing::FakeMIDIInputSystem::State::*failure;
        std::vector<std::string> calls;
    };
    using S = testing::FakeMIDIInputSystem::State;
    // The failing step itself is not among the calls. What was made before it is disposed in
    // reverse order: a failed input port takes back the destination, then the client.
    for (const auto& c : std::vector<Case>{
             {&S::clientFailure, {}},
             {&S::destinationFailure, {"client", "dispose client"}},
             {&S::inputPortFailure,
              {"client", "destination", "dispose destination", "dispose client"}},
         }) {
        // New state for each case, because recorded calls and set failures would otherwise carry
        // over.
        platform = std::make_shared<S>();
        // A source is on offer, so the absence of a connect call shows that start stopped before
        // that step.
        platform->sources = {"A"};
        (*platform).*c.failure = "ALSA sequencer client failed: no sequencer";
        transport = make();
        const auto started = transport->start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, MIDITransportError::Kind::coreMIDI);
        EXPECT_EQ(started.error().description, "ALSA sequencer client failed: no sequencer");
        // Dropping the transport disposes what was made; no source was connected.
        transport.reset();
        EXPECT_EQ(platform->calls, c.calls);
    }
}

TEST_F(MIDITransportTest, SourcesAreFollowedByNameAndOneThatReturnsIsConnectedAgain) {
    testing::LogCapture log;
    platform->sources = {"Pads 20:0", "Keys 24:0"};
    platform->connectFailures["Keys 24:0"] = "busy";
    ASSERT_TRUE(transport->start());
    // One source that cannot be connected does not make start fail or keep the others from being
    // connected.
    EXPECT_EQ(transport->connectedSources(), (std::set<std::string>{"Pads 20:0"}));
    EXPECT_EQ(
        log.count(LogCategory::control, "[MIDITransport] connecting source Keys 24:0 failed: busy"),
        1u);

    // Tried again at the next look, 2 s later.
    platform->connectFailures.clear();
    queue->advance(1.9);
    // A failed attempt is logged but not recorded as a call, so the count is still 0.
    EXPECT_EQ(platform->count("connect Keys 24:0"), 0u);
    // 1.9 s and 0.2 s together pass the 2 s mark, which brings the next look.
    queue->advance(0.2);
    EXPECT_EQ(platform->count("connect Keys 24:0"), 1u);
    EXPECT_EQ(transport->connectedSources().size(), 2u);

    // Unplugged, then back with the same numbers.
    platform->sources = {"Keys 24:0"};
    queue->advance(2);
    EXPECT_EQ(platform->count("disconnect Pads 20:0"), 1u);
    EXPECT_EQ(transport->connectedSources(), (std::set<std::string>{"Keys 24:0"}));
    platform->sources = {"Keys 24:0", "Pads 20:0"};
    queue->advance(2);
    // Once at start and once after its return; the source that stayed has not been connected a
    // second time.
    EXPECT_EQ(platform->count("connect Pads 20:0"), 2u);
    EXPECT_EQ(platform->count("connect Keys 24:0"), 1u);

    // Stop disposes port, destination and client in that order and stops looking; the learn
    // target and the clock survive.
    transport->armLearning(MIDIBinding::TriggerFire{"x"});
    // The second tick sends 120, which gives the clock state a value to keep through stop.
    ticks(120, 2, 10);
    // Cleared so that the list below holds just what stop does.
    platform->calls.clear();
    transport->stop();
    EXPECT_EQ(platform->calls,
              (std::vector<std::string>{"dispose port", "dispose destination", "dispose client"}));
    EXPECT_TRUE(transport->connectedSources().empty());
    // Time for five looks. Both sources are still on offer, so a look would have connected them
    // and added calls.
    queue->advance(10);
    EXPECT_EQ(platform->calls.size(), 3u);
    EXPECT_TRUE(transport->isLearning());
    EXPECT_EQ(transport->clockState().lastSentBpm, 120);
    transport.reset();
    // Destroying a stopped transport disposes nothing a second time.
    EXPECT_EQ(platform->calls.size(), 3u);
}

}  // namespace
}  // namespace lumetra
