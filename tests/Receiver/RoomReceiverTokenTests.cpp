/*
 * Signs bearers, hands them to a receiver's token service, and checks whether they are renewed and
 * what the new token grants. The bearers use the credentials, wall time and store generation that
 * the receiver also reads. A successful renewal changes the generation kept in the store, so the
 * next bearer has to be signed after it. The eviction test also sends a removal over a loopback
 * socket and pumps the manual queue until the answer arrives.
 */
#include "Diagnostics/EventLog.h"
#include "Pairing/RoomAccessToken.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/FrontTestHarness.h"
#include "RoomFront/RoomServiceClient.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::system_clock;
using testing::kCredentials;

struct ReceiverTokens : ::testing::Test {
    testing::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
    // Fixed wall time in whole seconds, so that expiry times can be compared for equality.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));

    // camera-3 is reserved and may renew, camera-4 is reserved and then blocked, and an identity
    // such as camera-9 is unknown to the store.
    ReceiverTokens() {
        store = testing::makeTestDevicesStore(folder.path(), queue);
        store->reserve("camera-3");
        store->reserve("camera-4");
        store->blockCamera("camera-4");
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
        receiver->credentials = [] { return kCredentials; };
        receiver->wallClock = [this] { return now; };
    }

    // Signs a phone's bearer at the generation the store holds at the time of the call, so a
    // string kept across a renewal goes stale. Offset and lifetime are in seconds; the default of
    // 604800 is 7 × 86400, seven days.
    std::string token(const std::string& identity, const std::string& room = "lumetra-room",
                      std::int64_t iatOffset = 0, std::int64_t lifetime = 604800) {
        return RoomAccessToken::sign(
            kCredentials, {identity, RoomAccessToken::issuedAtOf(now) + iatOffset, lifetime,
                           RoomAccessToken::phoneGrants(room), store->tokenGeneration(identity)});
    }
};

TEST_F(ReceiverTokens, ARenewalRetiresTheTokenItRenewed) {
    // A token from before generations were written counts as generation 0.
    const auto first =
        RoomAccessToken::sign(kCredentials, {"camera-3", RoomAccessToken::issuedAtOf(now), 604800,
                                             RoomAccessToken::phoneGrants("lumetra-room")});
    const auto renewed = receiver->tokens().renew(first);
    ASSERT_TRUE(renewed.has_value());
    const auto again = receiver->tokens().renew(first);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "token was renewed");
    const auto next = receiver->tokens().renew(renewed->token);
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(receiver->tokens().renew(renewed->token).has_value());

    // The generation outlives the store.
    store->writeNow();
    // The new store reads the same folder, so the write has to come first. The callbacks belong to
    // the receiver object and are set again on the new one.
    store = testing::makeTestDevicesStore(folder.path(), queue);
    receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
    testing::keepWebCameraIdentityOffDisk(*receiver, queue);
    receiver->credentials = [] { return kCredentials; };
    receiver->wallClock = [this] { return now; };
    // The older token is still refused and the newest still accepted, so the restart neither
    // forgot the last renewal nor counted an extra one.
    EXPECT_FALSE(receiver->tokens().renew(renewed->token).has_value());
    EXPECT_TRUE(receiver->tokens().renew(next->token).has_value());
}

TEST_F(ReceiverTokens, MintedTokensCarryTheGrantSetAndTheCurrentRoom) {
    // The room changes after the receiver was built, so the claim shows that mint() reads the name
    // when called. The two flags passed to it are publish, then subscribe.
    receiver->roomName = "room-2";
    const auto minted = receiver->tokens().mint("mac-receiver", false, true);
    const auto verified = RoomAccessToken::verify(minted, kCredentials, now, 0);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->claims.room, "room-2");
    EXPECT_TRUE(verified->canSubscribe);
    EXPECT_FALSE(verified->canPublish);
    EXPECT_TRUE(verified->canPublishData);
    EXPECT_EQ(verified->claims.expiresAt, now + std::chrono::seconds(604800));
}

TEST_F(ReceiverTokens, RenewalDecisionsTable) {
    // Each bearer is signed when its case runs, at the generation a renewal left.
    struct Case {
        const char* name;
        std::function<std::string()> bearer;
        bool renewed;
    };
    // Two rows succeed for camera-3, and the first one moves its generation; a bearer signed for
    // the later row while the table was built would be refused as renewed. The expired row was
    // issued 700000 s ago with a life of 604800 s, so it ran out 95200 s before now.
    const std::vector<Case> cases = {
        {"paired phone", [&] { return token("camera-3"); }, true},
        {"another room", [&] { return token("camera-3", "other"); }, false},
        {"the receiver", [&] { return token("mac-receiver"); }, false},
        {"blocked", [&] { return token("camera-4"); }, false},
        {"not natively issued", [&] { return token("camera-9"); }, false},
        {"expired", [&] { return token("camera-3", "lumetra-room", -700000); }, false},
        // "nbf" is iat − 5: 15 s ahead is 10 s ahead, accepted; 16 s is refused.
        {"nbf at the leeway", [&] { return token("camera-3", "lumetra-room", 15); }, true},
        {"nbf past the leeway", [&] { return token("camera-3", "lumetra-room", 16); }, false},
        {"garbage", [] { return std::string("x.y.z"); }, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receiver->tokens().renew(c.bearer()).has_value(), c.renewed) << c.name;
    }
    const auto renewed = receiver->tokens().renew(token("camera-3"));
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->expiresAt, RoomAccessToken::issuedAtOf(now) + 604800);
    EXPECT_FALSE(renewed->fp || renewed->spki);
    // Pins are normalised on the way out: the fingerprint loses its colons and turns upper case,
    // the SPKI turns lower case.
    receiver->webCameraTLS().fingerprint = "ab:cd:EF";
    receiver->webCameraTLS().spki = "ABcd";
    const auto pinned = receiver->tokens().renew(token("camera-3"));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->fp, "ABCDEF");
    EXPECT_EQ(pinned->spki, "abcd");
    const auto verified = RoomAccessToken::verify(pinned->token, kCredentials, now, 0);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->canPublish);
    EXPECT_FALSE(verified->canSubscribe);
}

TEST_F(ReceiverTokens, ARejoinRenewalEvictsTheStaleSessionThroughTheFront) {
    testing::Front front;
    front.wallNow = now;
    auto stale = front.join(front.token("camera-3", RoomAccessToken::phoneGrants("lumetra-room")));
    queue->adoptCurrentThread();
    auto worker = std::make_shared<SerialQueue>("lumetra.test.room");
    receiver->roomAdmin = std::make_shared<RoomServiceClient>(
        "http://127.0.0.1:" + std::to_string(front.port()), [] { return kCredentials; },
        RoomServiceClient::loopbackTransport(worker, queue), [this] { return now; });
    // A recorded session is what gives a re-join something to evict; without this entry the
    // renewal would be answered at once.
    receiver->participantSIDsByIdentity["camera-3"] = "PA_registered";
    std::optional<PairingRenewal::Result> answer;
    receiver->tokens().renewEvictingStale(token("camera-3"), true,
                                          [&](auto renewed) { answer = renewed; });
    // The room service's answer crosses a real socket: seconds on a busy sanitized build.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The manual queue runs nothing unless this thread runs it. The deadline uses the steady clock
    // because the fixture's wall time stands still.
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        queue->runUntilIdle();
        if (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(answer && answer->has_value());
    const auto leave = stale->readType("leave");
    ASSERT_TRUE(leave);
    EXPECT_EQ((*leave)["reason"], "removed");
    bool logged = false;
    // The comparison stops before the elapsed time, which can vary from run to run.
    for (const auto& entry : events.snapshot()) {
        if (entry.category == "receiver" &&
            entry.text.starts_with("evicted stale session: camera-3 (re-join, gone in "))
            logged = true;
    }
    EXPECT_TRUE(logged);
    worker.reset();
}

// No session is recorded, so the callback runs before the call returns and the queue is not run
// here. A refused renewal is answered just as directly, with the error inside the answer.
TEST_F(ReceiverTokens, ARenewalWithoutARecordedSessionAnswersAtOnce) {
    std::optional<PairingRenewal::Result> answer;
    receiver->tokens().renewEvictingStale(token("camera-3"), true,
                                          [&](auto renewed) { answer = renewed; });
    ASSERT_TRUE(answer && answer->has_value());
    answer.reset();
    receiver->tokens().renewEvictingStale(token("mac-receiver"), true,
                                          [&](auto renewed) { answer = renewed; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
}  // namespace lumetra
