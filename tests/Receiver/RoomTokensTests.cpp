/*
 * Tests minting, renewal and the eviction that can precede a renewal's answer, without a whole
 * receiver. The token object refers to the test's own members, so a changed room name, pin,
 * session or room administration takes effect at the next call. Eviction waits on the manual
 * queue, so a poll or timeout comes due when a test advances it.
 */
#include "Receiver/RoomTokens.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/PairedDevicesStore.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace lumetra {
namespace {

using Clock = std::chrono::system_clock;

// Tokens over values the test keeps where the receiver keeps its own.
class RoomTokensTest : public ::testing::Test {
protected:
    // The body runs after the members declared below are initialised, so the store and tokens are
    // ready to use. Sleep and eviction time come from the same queue; with separate clocks, polls
    // could run without the timeout coming nearer.
    RoomTokensTest() {
        store->reserve("camera-3");
        tokens.evictionSleep = [this](double seconds, std::function<void()> work) {
            queue->postAfter(seconds, std::move(work));
        };
        tokens.evictionNow = [this] { return queue->now(); };
    }

    // Reads the generation at each call, so a token signed here can be renewed even after earlier
    // renewals.
    std::string phoneToken(const std::string& room = "lumetra-room") {
        return RoomAccessToken::sign(
            keys, {"camera-3", RoomAccessToken::issuedAtOf(now), RoomAccessToken::pairedLifetime,
                   RoomAccessToken::phoneGrants(room), store->tokenGeneration("camera-3")});
    }

    testing::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store = testing::makeTestDevicesStore(folder.path(), queue);
    std::string roomName = "lumetra-room";
    ServerCredentials keys{"key", "secret-of-at-least-thirty-two-bytes!"};
    std::function<ServerCredentials()> credentials = [this] { return keys; };
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    WallClock wallClock = [this] { return now; };
    std::optional<std::string> fingerprint;
    std::optional<std::string> spki;
    std::map<std::string, std::string> sessions;
    std::shared_ptr<RoomParticipantRemoving> roomAdmin;
    // Declared last because members are initialised in order of declaration and this one refers to
    // those above.
    RoomTokens tokens{
        {store, roomName, credentials, wallClock, fingerprint, spki, sessions, roomAdmin},
        queue,
        events};
};

TEST_F(RoomTokensTest, WhatATokenIsMadeOfIsReadAtEachCall) {
    // A token that fails verification gives "refused", so the comparison shows a readable value
    // instead of reading an empty result.
    const auto verifiedRoom = [&](const std::string& token) {
        const auto verified = RoomAccessToken::verify(token, keys, now, 0);
        return verified ? verified->claims.room : std::string("refused");
    };
    EXPECT_EQ(verifiedRoom(tokens.mint("mac-receiver", false, true)), "lumetra-room");
    roomName = "room-2";
    now += std::chrono::hours(1);
    EXPECT_EQ(verifiedRoom(tokens.mint("mac-receiver", false, true)), "room-2");
    // A renewal is for the current room only, and carries the pins known at that time.
    EXPECT_EQ(tokens.renew(phoneToken("lumetra-room")).error(), "token is for another room");
    auto renewed = tokens.renew(phoneToken("room-2"));
    ASSERT_TRUE(renewed);
    EXPECT_FALSE(renewed->fp || renewed->spki);
    fingerprint = "ab:cd";
    spki = "EF";
    // The bearer is the token just issued, since the renewal before it retired the older one.
    renewed = tokens.renew(renewed->token);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->fp, "ABCD");
    EXPECT_EQ(renewed->spki, "ef");
    EXPECT_EQ(verifiedRoom(renewed->token), "room-2");
}

TEST_F(RoomTokensTest, ARejoinEvictsTheRecordedSessionFirst) {
    auto admin = std::make_shared<testing::RecordingRoomAdmin>();
    admin->listed = {"camera-3"};
    std::optional<PairingRenewal::Result> answer;
    // Clearing the answer keeps a result of the previous case from passing for this one. A new
    // bearer is signed per call because a successful renewal retires the last.
    const auto ask = [&](bool rejoin) {
        answer.reset();
        tokens.renewEvictingStale(phoneToken(), rejoin, [&](auto result) { answer = result; });
    };
    // Without an administration, a session or a re-join: the answer at once.
    sessions["camera-3"] = "PA_1";
    ask(true);
    ASSERT_TRUE(answer && answer->has_value());
    roomAdmin = admin;
    ask(false);
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_TRUE(admin->removed.empty());

    // The participant is removed, then polled every 0.2 s until it is gone.
    ask(true);
    EXPECT_FALSE(answer);
    EXPECT_EQ(admin->removed, std::vector<std::string>{"lumetra-room/camera-3"});
    // At 0.2 s the poll still finds the camera. It is then taken off the list, and the poll at 0.4
    // s ends the wait.
    queue->advance(0.2);
    EXPECT_FALSE(answer);
    admin->listed.clear();
    queue->advance(0.2);
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ((*answer)->identity, "camera-3");

    // Still listed at the timeout: the renewal is answered all the same.
    admin->listed = {"camera-3"};
    ask(true);
    // The camera stays listed throughout, so it is the timeout, passed within these 2.2 s, that
    // releases the answer.
    queue->advance(2.2);
    ASSERT_TRUE(answer && answer->has_value());

    // A refused renewal evicts nothing.
    const auto removals = admin->removed.size();
    answer.reset();
    // The bearer is judged before the eviction; otherwise a bad one could throw a live phone out
    // of the room.
    tokens.renewEvictingStale("x.y.z", true, [&](auto result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(admin->removed.size(), removals);
}

}  // namespace
}  // namespace lumetra
