/*
 * Checks what applyCommand does around the handlers: it limits parameter sets to one per 1/60 s
 * for each pair of connection and path, logs the outcome and schedules a save for kinds that
 * change the stack. A refused set is still logged, and with coalescing its value is parked and
 * applied when the interval ends. Handlers do not log, so a producer that calls one directly
 * passes command and outcome to logAndScheduleSave afterwards. The queue times limits and delays,
 * while the wall clock stamps log entries.
 */
#include "Control/ControlHubTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumetra {
namespace {

using ::testing::ElementsAre;

class HubExecutionTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }

    // Gives the log oldest first; a set that is refused and later applied from its parked place
    // appears twice under the same id.
    std::vector<std::string> logOutcomes() {
        std::vector<std::string> outcomes;
        for (const auto& entry : hub->recentCommands()) {
            outcomes.push_back(entry.commandID + " " + entry.outcome);
        }
        return outcomes;
    }
};

// A step of the wall clock, back or forward, changes none of it: the limit is timed by the
// monotonic clock.
TEST_F(HubExecutionTest, ASecondSetWithinTheIntervalIsRefusedAndItsValueParkedWhenAsked) {
    const UUID connection = UUID::random();
    auto gain = [](std::string id, double value) {
        auto command = set("visual.viz-a.gain", value);
        command.id = std::move(id);
        return command;
    };
    for (const bool coalesce : {false, true}) {
        SCOPED_TRACE(coalesce ? "coalescing" : "not coalescing");
        // A new hub in each round starts with an empty log and no open interval, so the expected
        // log begins with the first set.
        makeHub();
        vizA->gain = 1;
        queue->advance(1);
        ASSERT_TRUE(hub->applyCommand(gain("first", 0.5), connection, coalesce).isAccepted());
        // The id and value do not matter here, since the key is made from the connection and the
        // path.
        const auto acceptedAt = hub->lastAcceptedAt(gain("", 0), connection);

        // Counted from the first set, the steps reach 10, 12, 16.5 and 16.8 ms, and the interval
        // ends at 16.67 ms. At 16.5 the gain must still be 0.5, and at 16.8 a parked value must
        // have landed.
        queue->advance(0.010);
        wallClock.advance(-3600);
        const auto second = hub->applyCommand(gain("second", 1.5), connection, coalesce);
        ASSERT_FALSE(second.isAccepted());
        EXPECT_EQ(second.error()->id, "second");
        EXPECT_EQ(second.error()->code, ControlErrorCode::rateLimited);
        EXPECT_EQ(second.error()->message, "param.set on visual.viz-a.gain exceeds 60 Hz");
        EXPECT_FALSE(second.error()->detail);
        // A refusal leaves the time of the last acceptance alone; if it moved, a steady fast
        // sender would never be let through again.
        EXPECT_EQ(hub->lastAcceptedAt(gain("", 0), connection), acceptedAt);
        EXPECT_EQ(vizA->gain, 0.5);

        queue->advance(0.002);
        wallClock.advance(7200);
        // When coalescing, this value takes the place of the parked 1.5, which is then never
        // applied.
        EXPECT_FALSE(hub->applyCommand(gain("third", 1.75), connection, coalesce).isAccepted());
        queue->advance(0.0045);
        EXPECT_EQ(vizA->gain, 0.5) << "applied before its interval had passed";
        queue->advance(0.0003);
        // The parked value, the third's, lands 1/60 s after the accepted one.
        EXPECT_EQ(vizA->gain, coalesce ? 1.75 : 0.5);
        const std::vector<std::string> expected =
            coalesce ? std::vector<std::string>{"first ack", "second error.rate_limited",
                                                "third error.rate_limited", "third ack"}
                     : std::vector<std::string>{"first ack", "second error.rate_limited",
                                                "third error.rate_limited"};
        EXPECT_EQ(logOutcomes(), expected);
        EXPECT_EQ(hub->parkedParamSetCount(), 0u);
        EXPECT_EQ(hub->recentCommands().back().detail,
                  coalesce
                      ? std::nullopt
                      : std::optional<std::string>("param.set on visual.viz-a.gain exceeds 60 Hz"));

        // One interval after the last acceptance, a set is accepted again.
        const double since = queue->now() - *hub->lastAcceptedAt(gain("", 0), connection);
        queue->advance(ControlHub::paramSetInterval - since);
        EXPECT_TRUE(hub->applyCommand(gain("fourth", 0.25), connection, coalesce).isAccepted());
    }
}

TEST_F(HubExecutionTest, KeysAreSeparatePerConnectionAndPathAndOnlyAcceptanceOpensAnInterval) {
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    // These come at one instant but differ in connection or path, so each has a key of its own; a
    // command without a connection counts as global.
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-a.gain", 0.5), a).isAccepted());
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-a.gain", 0.6), b).isAccepted());
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-a.gain", 0.7)).isAccepted()) << "global";
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-b.gain", 0.5), a).isAccepted());
    // White space around a path is the same key.
    EXPECT_FALSE(hub->applyCommand(set("  visual.viz-b.gain\t", 0.5), a).isAccepted());
    EXPECT_EQ(ControlHub::limiterKey(set(" visual.viz-b.gain ", 0), a),
              a.string() + ":visual.viz-b.gain");
    EXPECT_EQ(ControlHub::limiterKey(set("not a path", 0), std::nullopt), "global:not a path");

    // Refusals by the handler start no interval; an unparsable path is never limited.
    for (int i = 0; i < 3; ++i) {
        // If a refusal started an interval, the second pass would answer rateLimited here in place
        // of the range error.
        EXPECT_EQ(hub->applyCommand(set("visual.viz-b.gain", 9), b).error()->code,
                  ControlErrorCode::valueOutOfRange);
        EXPECT_EQ(hub->applyCommand(set("not a path", 1), b).error()->code,
                  ControlErrorCode::invalidAddress);
    }
    // Opens b's interval on this path, so the set that follows would be refused if it did not skip
    // the limit.
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-b.gain", 1.5), b).isAccepted());
    // The hub's own limit can be skipped.
    EXPECT_TRUE(hub->applyCommand(set("visual.viz-b.gain", 1.25), b, false, true).isAccepted());
    EXPECT_EQ(vizB->gain, 1.25);
}

TEST_F(HubExecutionTest, PassingTheKeyLimitDropsTheSixtyFourOldest) {
    const auto keyed = [] { return set("visual.viz-a.gain", 0.5); };
    std::vector<UUID> connections;
    // The bound is inclusive, which makes one key more than the limit. Steps of 1 µs give the keys
    // distinct ages, and the whole loop must stay under 1/60 s, or the refusals below would be
    // accepted.
    for (std::size_t i = 0; i <= ControlHub::maxLimiterKeys; ++i) {
        connections.push_back(UUID::random());
        ASSERT_TRUE(hub->applyCommand(keyed(), connections.back()).isAccepted());
        queue->advance(0.000001);
    }
    EXPECT_EQ(hub->limiterKeyCount(), ControlHub::maxLimiterKeys + 1 - 64);
    // The oldest may send again at once; the 65th oldest may not.
    EXPECT_TRUE(hub->applyCommand(keyed(), connections[0]).isAccepted());
    // The two renewed keys bring the count to the maximum less 61, so no further keys are dropped
    // and connection 64 is still known.
    EXPECT_TRUE(hub->applyCommand(keyed(), connections[63]).isAccepted());
    EXPECT_FALSE(hub->applyCommand(keyed(), connections[64]).isAccepted());
    EXPECT_FALSE(hub->applyCommand(keyed(), connections.back()).isAccepted());
}

TEST_F(HubExecutionTest, PanicDropsTheParkedSets) {
    const UUID osc = UUID::random();
    ASSERT_TRUE(hub->applyCommand(set("visual.viz-a.gain", 0.5), osc, true).isAccepted());
    // The next set comes 5 ms into the interval and is parked until 16.7 ms; unless the panic
    // removes it, 1.5 lands during the 100 ms that follow.
    queue->advance(0.005);
    ASSERT_FALSE(hub->applyCommand(set("visual.viz-a.gain", 1.5), osc, true).isAccepted());
    ASSERT_TRUE(hub->applyCommand(ControlCommand::Panic{1, "panic", std::nullopt}).isAccepted());
    queue->advance(0.1);
    EXPECT_EQ(vizA->gain, 0.5);
    // The flush that still ran found nothing, and the next refusal schedules one again.
    ASSERT_TRUE(hub->applyCommand(set("visual.viz-a.gain", 0.25), osc, true).isAccepted());
    ASSERT_FALSE(hub->applyCommand(set("visual.viz-a.gain", 0.75), osc, true).isAccepted());
    queue->advance(0.02);
    EXPECT_EQ(vizA->gain, 0.75);
}

TEST_F(HubExecutionTest, TheLogKeepsTheNewest256AndCutsLongDetails) {
    // The message echoes the path: "address `" and then the path from the tenth byte.
    hub->applyCommand(set(std::string(2000, 'x'), 0));
    // The prefix takes 9 bytes, which leaves 1015 of the 1024 for the path.
    EXPECT_EQ(*hub->recentCommands().back().detail, "address `" + std::string(1015, 'x'));
    // A character of three bytes across the 1024th byte is left out whole.
    hub->applyCommand(set(std::string(1014, 'y') + "\xE2\x82\xAC", 0));
    // 9 + 1014 is 1023 bytes and the character would need bytes 1024 to 1026, so the detail ends
    // one byte short of the limit.
    EXPECT_EQ(*hub->recentCommands().back().detail, "address `" + std::string(1014, 'y'));

    // With the two refusals above, the log is given 259 entries; keeping 256 drops those two and
    // ping-0.
    for (int i = 0; i < 257; ++i) {
        hub->applyCommand(ControlCommand::Ping{1, "ping-" + std::to_string(i), std::nullopt});
    }
    const auto log = hub->recentCommands();
    ASSERT_EQ(log.size(), 256u);
    EXPECT_EQ(log.front().commandID, "ping-1");
    EXPECT_EQ(log.back().commandID, "ping-256");
    EXPECT_EQ(log.back().at, wallClock.now);
    EXPECT_NE(log.front().id, log.back().id);
}

TEST_F(HubExecutionTest, OnlyKindsThatChangeTheStackAreSaved) {
    struct Row {
        ControlCommand command;
        bool saves;
    };
    pipeline->setBPM(100);
    std::vector<Row> rows;
    rows.push_back({ControlCommand::Subscribe{1, "sub", std::nullopt, {}}, false});
    rows.push_back({ControlCommand::Ping{1, "ping", std::nullopt}, false});
    // The name is matched by exact case: Panic is an ordinary trigger, while panic in the last row
    // clears the stack and is saved.
    rows.push_back({ControlCommand::TriggerFire{1, "t1", std::nullopt, "Panic", 1}, false});
    rows.push_back({ControlCommand::CameraSwitch{1, "cs", std::nullopt, "cam-1"}, false});
    rows.push_back({ControlCommand::TriggerFire{1, "t2", std::nullopt, "panic", 1}, true});
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command.typeString()));
        EXPECT_EQ(ControlHub::savesState(row.command), row.saves);
        // A change not saved yet: the pipeline's notification waits on the queue.
        pipeline->setBPM(pipeline->bpm() + 1);
        // Counted around the command and before the queue runs, so the pipeline's own notification
        // cannot add to the difference.
        const int before = scheduler->scheduled;
        const auto outcome = hub->applyCommand(row.command);
        ASSERT_TRUE(outcome.isAccepted());
        EXPECT_EQ(scheduler->scheduled - before, row.saves ? 1 : 0);
        // Lets the waiting notification through and writes what is pending, so that the next row
        // starts clean.
        queue->runUntilIdle();
        hub->persistence().flush();
    }
    const auto subscribe = hub->applyCommand(rows[0].command);
    EXPECT_EQ(*subscribe.ack(), (ControlAck{"sub", std::nullopt, std::nullopt}));
}

TEST_F(HubExecutionTest, DirectProducersLogAndSaveThroughOneMember) {
    int published = 0;
    const Subscription observed = hub->objectWillChange().connect([&] { ++published; });
    const ControlCommand clock = ControlCommand::Clock{1, "midi-clock", std::nullopt, 128};
    const auto outcome = hub->handleClock(*clock.get<ControlCommand::Clock>());
    EXPECT_TRUE(hub->recentCommands().empty()) << "handlers do not log";
    hub->logAndScheduleSave(clock, outcome);
    ASSERT_EQ(hub->recentCommands().size(), 1u);
    EXPECT_EQ(published, 1) << "the log is observable";
    EXPECT_EQ(hub->recentCommands()[0].commandType, "clock");
    EXPECT_EQ(hub->recentCommands()[0].outcome, "ack");
    EXPECT_FALSE(hub->recentCommands()[0].connectionID);
    // The save is still waiting to be written, so the new tempo is read from the pending state.
    ASSERT_TRUE(persistence->pending());
    EXPECT_EQ(persistence->pending()->bpm, 128);

    const ControlCommand unknown =
        ControlCommand::CameraSwitch{1, "lk-legacy-1", std::nullopt, "nobody"};
    // A refusal takes the same way into the log: its outcome is the error code behind "error." and
    // its detail is the message.
    hub->logAndScheduleSave(unknown,
                            hub->handleCameraSwitch(*unknown.get<ControlCommand::CameraSwitch>()));
    EXPECT_EQ(hub->recentCommands()[1].outcome, "error.unknown_address");
    EXPECT_EQ(hub->recentCommands()[1].detail, "no camera with identity `nobody`");
}

}  // namespace
}  // namespace lumetra
