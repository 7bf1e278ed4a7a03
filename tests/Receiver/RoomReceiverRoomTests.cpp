/*
 * Checks how the receiver dials its room, waits after a failure and reacts to pause, resume and
 * lost sessions. A scripted room client holds each connect in flight until the test answers it,
 * and room states are emitted by hand. Both reach the receiver through the main queue, so a check
 * usually follows runUntilIdle. One dial loop makes repeated attempts with the same token; the
 * backoff, the failure count and a ready report from the media server decide when the next attempt
 * comes.
 */
#include "Receiver/RoomReceiver.h"

#include "TestSupport/RoomReceiverFixture.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using testing::RoomReceiverFixtureTest;
using testing::scriptedParticipant;
using State = RoomConnectionState;

// The text reappears in the status line between the brackets.
const RoomClientError refused{"connection refused"};

class RoomReceiverDialTest : public RoomReceiverFixtureTest {};

TEST_F(RoomReceiverDialTest, AnUnreachableFrontIsRetriedAfterHalfOneTwoFourThenEightSeconds) {
    receiver->startServerAndPublishPairing();
    EXPECT_EQ(room->connectsInFlight(), 0u) << "the dial is a task of its own";
    queue->runUntilIdle();
    ASSERT_EQ(room->connectsInFlight(), 1u);
    EXPECT_EQ(receiver->status(), "Connecting\u2026");
    EXPECT_FALSE(receiver->dialBackoffPending());

    // The delay doubles from 0.5 s and stays at 8 s, which is why 8 is listed twice.
    const double waits[] = {0.5, 1, 2, 4, 8, 8};
    int attempt = 1;
    for (const double wait : waits) {
        ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
        queue->runUntilIdle();
        EXPECT_EQ(receiver->status(), "Connection failed (connection refused) \u2014 retrying");
        EXPECT_TRUE(
            logged("room connect failed (attempt " + std::to_string(attempt) + "); retrying"));
        EXPECT_TRUE(receiver->dialBackoffPending());
        // Split in two steps to pin the delay from both sides: nothing at 0.01 s before it, a
        // connect once it is complete.
        queue->advance(wait - 0.01);
        EXPECT_EQ(room->connectsInFlight(), 0u) << "waited less than " << wait;
        queue->advance(0.01);
        ASSERT_EQ(room->connectsInFlight(), 1u) << "after " << wait;
        EXPECT_FALSE(receiver->dialBackoffPending());
        // The status names the attempt under way, one more than the failures so far: after the
        // first refusal it reads attempt 2.
        ++attempt;
        EXPECT_EQ(receiver->status(), "Connecting (attempt " + std::to_string(attempt) + ")\u2026");
    }

    // One loop, one token for "mac-receiver", the connect options of the room.
    const auto connects = room->connects();
    // Six refused attempts and the one still waiting for its answer.
    ASSERT_EQ(connects.size(), 7u);
    EXPECT_EQ(receiver->dialLoopStartCount(), 1u);
    for (const auto& call : connects) {
        EXPECT_EQ(call.url, "ws://127.0.0.1:7880");
        // An equal token on each attempt shows that the loop makes it once and reuses it.
        EXPECT_EQ(call.token, connects.front().token);
        EXPECT_FALSE(call.options.autoSubscribe);
        EXPECT_EQ(call.options.reconnectAttempts, 10);
        EXPECT_EQ(call.options.reconnectAttemptDelay, 0.3);
        EXPECT_EQ(call.options.reconnectMaxDelay, 7);
        EXPECT_EQ(call.options.socketConnectTimeout, 10);
        EXPECT_TRUE(call.options.iceServers.empty());
        EXPECT_EQ(call.options.protocolVersion, 16);
    }

    // Success keeps the failure count; the status and the flag follow.
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Connected");
    EXPECT_TRUE(receiver->isConnected());
    EXPECT_TRUE(logged("room connected"));
    EXPECT_EQ(receiver->reconnectBackoff.failures, 6);
}

TEST_F(RoomReceiverDialTest, EachDialReadsTheFrontsPortAfresh) {
    // The front binds a free port only when it starts listening, after the receiver is made.
    std::uint16_t port = 0;
    // Captures the variable by reference, so the receiver sees later changes of port.
    receiver->roomPort = [&port] { return port; };
    port = 41234;
    receiver->startServerAndPublishPairing();
    queue->runUntilIdle();
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    // Changed while the loop sleeps out its backoff. The second attempt must use the new port, so
    // the address may not be kept from the first.
    port = 41240;
    queue->advance(0.5);
    ASSERT_TRUE(room->answerConnect({}));
    const auto connects = room->connects();
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].url, "ws://127.0.0.1:41234");
    EXPECT_EQ(connects[1].url, "ws://127.0.0.1:41240");
}

TEST_F(RoomReceiverDialTest, PauseDuringAConnectInFlightUndoesTheConnect) {
    receiver->startServerAndPublishPairing();
    queue->runUntilIdle();
    ASSERT_EQ(room->connectsInFlight(), 1u);
    // The loop cannot take back a connect that is already under way. Pause disconnects at once,
    // and the loop disconnects again if that connect still succeeds.
    receiver->pause();
    queue->runUntilIdle();
    EXPECT_EQ(room->disconnectCount(), 1);
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();
    EXPECT_EQ(room->disconnectCount(), 2) << "the late connect is undone";
    // The late success must not overwrite the status the pause has set, nor raise the connected
    // flag.
    EXPECT_EQ(receiver->status(), "Paused");
    EXPECT_FALSE(receiver->isConnected());
    EXPECT_FALSE(logged("room connected"));
    // The client's own report of the undone session changes nothing but the log.
    room->emitState(State::disconnected);
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Paused");
    EXPECT_EQ(room->connectsInFlight(), 0u);
}

TEST_F(RoomReceiverDialTest, ResumeDialsOnlyOnceThePausesDisconnectFinished) {
    connect();
    // Keeps the pause's disconnect unfinished, so the resume arrives in the middle of it.
    room->holdDisconnects(true);
    receiver->pause();
    receiver->resume();
    queue->runUntilIdle();
    EXPECT_EQ(room->disconnectCount(), 1);
    // Dialling now could let the old disconnect close the new session, so the new dial waits for
    // it.
    EXPECT_EQ(room->connectsInFlight(), 0u);
    room->finishDisconnects();
    queue->runUntilIdle();
    EXPECT_EQ(room->connectsInFlight(), 1u);
    EXPECT_EQ(receiver->status(), "Connecting\u2026");
    // A failing connect of a loop that a pause ended shows its failure and stops, though the
    // server reported ready while it ran.
    receiver->reconnectNow();
    receiver->pause();
    queue->runUntilIdle();
    room->finishDisconnects();
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    // Far more than the longest backoff of 8 s, so a retry that was still pending would have shown
    // up.
    queue->advance(30);
    EXPECT_EQ(room->connectsInFlight(), 0u);
    EXPECT_FALSE(receiver->dialBackoffPending());
}

TEST_F(RoomReceiverDialTest, ADropRedialsAfterTheBackoffOrAtOnceAfterAStableSession) {
    connect();
    // A session of 3 s is too short to count as stable, so the drop is followed by a backoff and
    // not by an immediate dial.
    queue->advance(3);
    room->emitState(State::disconnected);
    queue->runUntilIdle();
    EXPECT_TRUE(logged("room state: disconnected"));
    EXPECT_EQ(receiver->status(), "Disconnected \u2014 retrying");
    EXPECT_TRUE(receiver->dialBackoffPending());
    // Just short of the 0.5 s delay, so the connect seen next is owed to reconnectNow and not to
    // the timer.
    queue->advance(0.49);
    EXPECT_EQ(room->connectsInFlight(), 0u);
    // The media server became ready: the sleep is cut short and the count reset.
    receiver->reconnectNow();
    queue->runUntilIdle();
    EXPECT_EQ(room->connectsInFlight(), 1u);
    EXPECT_EQ(receiver->status(), "Connecting\u2026");
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();

    // After 10 s the session counts as stable, and its loss redials without a delay.
    queue->advance(10);
    room->emitState(State::disconnected);
    queue->runUntilIdle();
    EXPECT_EQ(room->connectsInFlight(), 1u) << "a stable session redials at once";
    EXPECT_EQ(receiver->status(), "Connecting\u2026");
    // Not sleeping out a delay: reconnectNow starts no second loop.
    const auto loops = receiver->dialLoopStartCount();
    receiver->reconnectNow();
    EXPECT_EQ(receiver->dialLoopStartCount(), loops);
}

// The media server reports ready while a dial is under way (started when the server was still
// coming up): that dial's refusal redials at once instead of sleeping out its backoff, once.
TEST_F(RoomReceiverDialTest, AServerReadyDuringADialMakesItsRefusalRedialAtOnceOnce) {
    receiver->startServerAndPublishPairing();
    queue->runUntilIdle();
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    // Sleeps out the first backoff, so that attempt 2 is in flight when the ready report comes.
    queue->advance(0.5);
    ASSERT_EQ(room->connectsInFlight(), 1u);
    EXPECT_EQ(receiver->status(), "Connecting (attempt 2)\u2026");

    // The count is noted before the report. Staying equal afterwards, it shows that the running
    // loop took the report in and no second loop was started.
    const auto loops = receiver->dialLoopStartCount();
    receiver->reconnectNow();
    queue->runUntilIdle();
    EXPECT_EQ(room->connectsInFlight(), 1u) << "the connect under way is not doubled";
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    EXPECT_TRUE(logged("room connect failed (attempt 2); retrying"));
    ASSERT_EQ(room->connectsInFlight(), 1u) << "no backoff once the server is ready";
    EXPECT_FALSE(receiver->dialBackoffPending());
    EXPECT_EQ(receiver->status(), "Connecting\u2026") << "the failure count starts afresh";
    EXPECT_EQ(receiver->dialLoopStartCount(), loops);
    // Equal tokens confirm that the redial came from the same loop.
    EXPECT_EQ(room->connects().back().token, room->connects().front().token);

    // Only once: the next refusal waits its backoff again, from the first step.
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    EXPECT_TRUE(receiver->dialBackoffPending());
    // The refusal after the ready report counted as none, so this one is the first again and waits
    // 0.5 s.
    queue->advance(0.49);
    EXPECT_EQ(room->connectsInFlight(), 0u);
    queue->advance(0.01);
    ASSERT_EQ(room->connectsInFlight(), 1u);
    EXPECT_EQ(receiver->status(), "Connecting (attempt 2)\u2026");

    // A ready during a connect that then succeeds leaves nothing behind for the next dial.
    receiver->reconnectNow();
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Connected");
    // The session is lost right after it began, so it is not stable and a backoff follows.
    room->emitState(State::disconnected);
    queue->runUntilIdle();
    ASSERT_TRUE(receiver->dialBackoffPending());
    // This call is used up in cutting the sleep short. The refusal that follows must back off
    // again; a ready left over from the earlier connect would show here as an immediate redial.
    receiver->reconnectNow();
    queue->runUntilIdle();
    ASSERT_TRUE(room->answerConnect(std::unexpected(refused)));
    queue->runUntilIdle();
    EXPECT_EQ(room->connectsInFlight(), 0u);
    EXPECT_TRUE(receiver->dialBackoffPending());
}

TEST_F(RoomReceiverDialTest, ConnectionStatesSetTheLineAndOnlyLostSessionsRedial) {
    connect();
    // While the client is reconnecting by itself, the flag falls but the receiver does not dial.
    room->emitState(State::reconnecting);
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Reconnecting\u2026");
    EXPECT_FALSE(receiver->isConnected());
    room->emitState(State::connected);
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Connected");
    EXPECT_TRUE(receiver->isConnected());
    // Both states are queued before either is handled. The receiver judges the drop by the state
    // before it: out of disconnecting, the end was asked for, so neither the status line nor the
    // dial loop reacts.
    room->emitState(State::disconnecting);
    room->emitState(State::disconnected);
    queue->runUntilIdle();
    EXPECT_EQ(receiver->status(), "Connected") << "a drop out of disconnecting is not redialled";
    EXPECT_EQ(room->connectsInFlight(), 0u);
    EXPECT_FALSE(receiver->isConnected());
}

TEST_F(RoomReceiverDialTest, WithoutARoomClientTheReceiverNeverDials) {
    // A second receiver on the same queue, made without the scripted client.
    auto bare = testing::makeTestReceiver(queue);
    bare->startServerAndPublishPairing();
    queue->runUntilIdle();
    EXPECT_EQ(bare->status(), "Idle");
    // Pause and resume must leave the status at Idle as well, since there is no session to pause
    // or redial.
    bare->pause();
    bare->resume();
    queue->runUntilIdle();
    EXPECT_EQ(bare->status(), "Idle");
}

}  // namespace
}  // namespace lumetra
