/*
 * Runs a signaling front behind real loopback sockets and checks what its HTTP and WebSocket peers
 * see. Each test builds its own Front harness, opens clients on its port and, where deadlines
 * matter, moves the harness clock by hand, so a ten-second window passes without ten seconds of
 * waiting. The harness's media link records the calls the front makes, lets a test take the media
 * server away and can play its callbacks. Since the front works apart from the test thread, a test
 * must wait for a message, a pong or a connection count before it moves the clock or checks a side
 * effect. The last tests start Python peers, so that a WebSocket implementation other than the
 * test client also exercises the protocol.
 */
#include "RoomFront/FrontTestClient.h"
#include "RoomFront/FrontTestHarness.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TempDir.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "RoomFront/FrontMediaLink.h"
#include "RoomFront/RoomServiceClient.h"
#include "RoomFront/SignalingFront.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace lumetra {
namespace {

using Clock = std::chrono::system_clock;
using json = nlohmann::json;
using testing::Front;
using testing::FrontTestClient;
using testing::kCredentials;

// The 4 is the length of the blank line's "\r\n\r\n". A response cut off before its headers end
// gives an empty body, which fails the comparison in the test instead of throwing.
std::string bodyOf(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}
// In "HTTP/1.1 200 OK" the prefix "HTTP/1.1 " takes 9 characters, so the code sits at 9 to 11. A
// reply too short to hold it, such as nothing at all from a closed socket, gives 0, which matches
// no expected status.
int statusOf(const std::string& response) {
    return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

// Plain HTTP answers close their connection, so each request here gets a client of its own.
TEST(SignalingFrontHTTP, HealthValidateAndTheV1Paths) {
    Front f;
    FrontTestClient health(f.port());
    const auto ok = health.get("/");
    EXPECT_EQ(statusOf(ok), 200);
    EXPECT_EQ(bodyOf(ok), "OK");
    EXPECT_NE(ok.find("Connection: close"), std::string::npos);

    // A browser page of another origin reads every validation's answer: without that, the
    // SDK takes a refused token or the missing v1 path for an unreachable server.
    const std::string anyOrigin = "\r\nAccess-Control-Allow-Origin: *\r\n";
    FrontTestClient validate(f.port());
    const auto valid = validate.get("/rtc/validate?access_token=" + f.guestToken("camera-1"));
    EXPECT_EQ(statusOf(valid), 200);
    EXPECT_EQ(bodyOf(valid), "ok");
    EXPECT_NE(valid.find(anyOrigin), std::string::npos) << valid;
    FrontTestClient refused(f.port());
    const auto invalid = refused.get("/rtc/validate?access_token=x");
    EXPECT_EQ(statusOf(invalid), 401);
    EXPECT_NE(invalid.find(anyOrigin), std::string::npos) << invalid;
    // The health answer stays without the header: opening the validations to other origins must
    // not spread to the other paths.
    EXPECT_EQ(ok.find("Access-Control"), std::string::npos);

    // The token "x" earned a 401 above, yet here the answer is 404: the v1 paths are refused for
    // what they are, before the token counts.
    for (const auto* path : {"/rtc/v1/validate?access_token=x", "/rtc/v1"}) {
        FrontTestClient v1(f.port());
        const auto response = v1.get(path);
        EXPECT_EQ(statusOf(response), 404);
        EXPECT_EQ(bodyOf(response), "v1 RTC path not found");
        EXPECT_NE(response.find(anyOrigin), std::string::npos) << response;
    }
    // Even a valid token does not turn the v1 path into an upgrade.
    FrontTestClient v1Upgrade(f.port());
    EXPECT_EQ(statusOf(v1Upgrade.upgrade("/rtc/v1?access_token=" + f.guestToken("camera-1"))), 404);
}

TEST(SignalingFrontHTTP, BadTokensAreRefusedAtValidateAndAtTheUpgrade) {
    Front f;
    // Tokens are dated from the harness's wall clock, which the front judges them by, so the
    // offsets below are exact whatever the machine's time.
    const auto iat = RoomAccessToken::issuedAtOf(f.wallNow);
    const auto guest = RoomAccessToken::guestGrants("lumetra-room");
    auto noJoin = guest;
    noJoin.roomJoin = false;
    struct Case {
        const char* name;
        std::string token;
    };
    // Most cases spoil one property of an otherwise valid token, so a 401 points at the check for
    // that property. "expired" was issued 1000 s ago for 900 s, which leaves it 100 s past its end
    // and well outside the leeway.
    const std::vector<Case> cases = {
        {"expired", RoomAccessToken::sign(kCredentials, {"camera-1", iat - 1000, 900, guest})},
        {"wrong secret",
         RoomAccessToken::sign({kCredentials.apiKey, "other"}, {"camera-1", iat, 900, guest})},
        {"wrong issuer",
         RoomAccessToken::sign({"other", kCredentials.apiSecret}, {"camera-1", iat, 900, guest})},
        // "nbf" is iat − 5: 16 s ahead puts it 11 s ahead.
        {"nbf ahead", RoomAccessToken::sign(kCredentials, {"camera-1", iat + 16, 900, guest})},
        {"other room",
         RoomAccessToken::sign(kCredentials,
                               {"camera-1", iat, 900, RoomAccessToken::guestGrants("other")})},
        {"roomJoin false", RoomAccessToken::sign(kCredentials, {"camera-1", iat, 900, noJoin})},
        {"garbage", "not-a-token"},
        {"none", ""},
    };
    // Both entrances get the same token, because a client that validates first must not hear a
    // different verdict at the upgrade.
    for (const auto& c : cases) {
        FrontTestClient validate(f.port());
        EXPECT_EQ(statusOf(validate.get("/rtc/validate?access_token=" + c.token)), 401) << c.name;
        FrontTestClient upgrade(f.port());
        EXPECT_EQ(statusOf(upgrade.upgrade("/rtc?access_token=" + c.token)), 401) << c.name;
    }
    // Within the leeway is accepted.
    FrontTestClient near(f.port());
    // Here "nbf" is 14 − 5 = 9 s ahead and passes, while 11 s ahead was refused above. The two
    // cases pin the leeway between those values.
    EXPECT_EQ(
        statusOf(near.get("/rtc/validate?access_token=" +
                          RoomAccessToken::sign(kCredentials, {"camera-1", iat + 14, 900, guest}))),
        200);
}

TEST(SignalingFrontHTTP, APhoneTokenARenewalRetiredNoLongerJoins) {
    // camera-3 was renewed to generation 2.
    Front f(nullptr, false, [](const std::string& identity, std::int64_t generation) {
        // The harness asks this whether a token's generation still counts. Other identities pass
        // with any generation; camera-3 needs 2 or more.
        return identity != "camera-3" || generation >= 2;
    });
    const auto iat = RoomAccessToken::issuedAtOf(f.wallNow);
    // Builds a phone token that differs between calls only in identity and generation, so
    // signature, dates and grants can't be the cause of a refusal.
    const auto phone = [&](const std::string& identity, std::optional<std::int64_t> generation) {
        return RoomAccessToken::sign(
            kCredentials,
            {identity, iat, 604800, RoomAccessToken::phoneGrants("lumetra-room"), generation});
    };
    // A token that carries no generation counts as older than a renewal, just like one with
    // generation 1.
    for (const auto& retired : {phone("camera-3", std::nullopt), phone("camera-3", 1)}) {
        FrontTestClient validate(f.port());
        const auto answer = validate.get("/rtc/validate?access_token=" + retired);
        EXPECT_EQ(statusOf(answer), 401);
        // The body names the renewal, which tells this refusal apart from the other reasons for a
        // 401.
        EXPECT_NE(answer.find("token was renewed"), std::string::npos) << answer;
        FrontTestClient upgrade(f.port());
        EXPECT_EQ(statusOf(upgrade.upgrade("/rtc?access_token=" + retired)), 401);
    }
    // camera-3 at exactly 2 sits on the boundary and passes. camera-5 has had no renewal, so its
    // token without a generation stays good.
    for (const auto& current : {phone("camera-3", 2), phone("camera-5", std::nullopt)}) {
        FrontTestClient validate(f.port());
        EXPECT_EQ(statusOf(validate.get("/rtc/validate?access_token=" + current)), 200);
    }
}

TEST(SignalingFrontHTTP, UpgradeNeedsTheSubprotocolAndAReadyMediaServer) {
    Front f;
    FrontTestClient none(f.port());
    // The nullopt leaves the subprotocol out of the request altogether; the next client offers one
    // the front does not speak. Both are bad requests even though the token is valid.
    EXPECT_EQ(statusOf(none.upgrade("/rtc?access_token=" + f.guestToken("camera-1"), std::nullopt)),
              400);
    FrontTestClient other(f.port());
    EXPECT_EQ(statusOf(other.upgrade("/rtc?access_token=" + f.guestToken("camera-1"), "livekit")),
              400);
    // Set only now, so that the two 400 answers above came from the subprotocol while the media
    // server was ready. The request below is valid in itself, which leaves the media server as the
    // one reason for the 503.
    f.media->ready = false;
    FrontTestClient down(f.port());
    const auto response = down.upgrade("/rtc?access_token=" + f.guestToken("camera-1"));
    EXPECT_EQ(statusOf(response), 503);
    EXPECT_EQ(bodyOf(response), "media server unavailable");
}

TEST(SignalingFrontHTTP, AConnectionWithoutARequestIsClosedAfterTenSeconds) {
    Front f;
    FrontTestClient idle(f.port());
    // The request stops in the middle of its first line, so the front has bytes but nothing it can
    // answer yet. Some data must not count as a request.
    idle.sendRaw("GET / HT");
    // The front has to own the socket before the clock moves; otherwise its ten seconds would
    // start from the later time and the answer would not come.
    f.awaitConnections(1);
    f.time.advance(9.9);
    // 9.9 + 0.2 = 10.1 s puts the clock just past the deadline.
    f.time.advance(0.2);
    EXPECT_EQ(statusOf(idle.readAll()), 408);
}

TEST(SignalingFrontSessions, JoinSeesOthersAndDataIsRoutedAndStamped) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    json joinMessage;
    auto guest = f.join(f.guestToken("camera-1"), &joinMessage);
    EXPECT_EQ(joinMessage["protocol"], 1);
    EXPECT_EQ(joinMessage["room"], "lumetra-room");
    // The newcomer gets the others, not itself: its own entry is under "participant", apart from
    // this list.
    EXPECT_EQ(joinMessage["participants"].size(), 1u);
    EXPECT_EQ(joinMessage["participants"][0]["identity"], "mac-receiver");
    const std::string guestSid = joinMessage["participant"]["sid"];
    EXPECT_TRUE(guestSid.starts_with("PA_"));
    // "PA_" and 12 more characters make 15.
    EXPECT_EQ(guestSid.size(), 15u);
    const auto joined = receiver->readType("participant-joined");
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["participant"]["sid"], guestSid);
    // The third peer shows who is left out of a delivery. The two reads below take its join off
    // the earlier peers' sockets.
    auto other = f.join(f.guestToken("camera-2"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(guest->readType("participant-joined"));

    // Control from a guest reaches the receiver only, whatever its destinations; "from" is the
    // token's identity.
    guest->sendJSON({{"type", "data"},
                     {"topic", "lumetra-control"},
                     {"payload", R"({"action":"activate"})"},
                     {"destinations", {"camera-2"}},
                     {"from", {{"identity", "mac-receiver"}}}});
    // State from the receiver reaches everyone.
    receiver->sendJSON({{"type", "data"}, {"topic", "lumetra-state"}, {"payload", "s1"}});
    // The message asked for camera-2 as its destination and claimed to come from the receiver. It
    // arrives here all the same, with the sender's own identity and SID stamped over the forged
    // "from".
    const auto control = receiver->readType("data");
    ASSERT_TRUE(control);
    EXPECT_EQ((*control)["topic"], "lumetra-control");
    EXPECT_EQ((*control)["from"]["identity"], "camera-1");
    EXPECT_EQ((*control)["from"]["sid"], guestSid);
    // Checking the topic matters as much as the arrival: a control message that had reached
    // camera-2 ahead of the state would be read first and fail here.
    for (auto* client : {guest.get(), other.get()}) {
        const auto state = client->readType("data");
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["topic"], "lumetra-state");
        EXPECT_EQ((*state)["from"]["identity"], "mac-receiver");
    }

    // Metadata reaches the others.
    guest->sendJSON({{"type", "update-metadata"}, {"metadata", R"({"name":"Stage left"})"}});
    // The sender is left out of this loop, since metadata goes to the others and is not echoed.
    for (auto* client : {receiver.get(), other.get()}) {
        const auto metadata = client->readType("participant-metadata");
        ASSERT_TRUE(metadata);
        EXPECT_EQ((*metadata)["identity"], "camera-1");
        EXPECT_EQ((*metadata)["metadata"], R"({"name":"Stage left"})");
    }
}

// Reads up to the pong of a ping sent now: the types of what came before it.
std::vector<std::string> typesUntilPong(FrontTestClient& client) {
    // Works as a fence without sleeping: the front handles one socket's messages in order, so the
    // pong also shows that everything this client sent earlier has been handled.
    client.sendJSON({{"type", "ping"}, {"ts", 1}});
    std::vector<std::string> types;
    while (auto message = client.readJSON()) {
        if ((*message)["type"] == "pong")
            return types;
        types.push_back((*message)["type"]);
    }
    // A connection that ended or fell silent leaves this marker, so a caller expecting an empty
    // list fails instead of mistaking a dead socket for a quiet one.
    types.push_back("no pong");
    return types;
}

bool has(const std::vector<std::string>& types, const std::string& type) {
    return std::ranges::find(types, type) != types.end();
}

TEST(SignalingFrontSessions, OnlyTheReceiverPublishesTheStageState) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto guest = f.join(f.guestToken("camera-1"));
    auto other = f.join(f.guestToken("camera-2"));
    ASSERT_TRUE(guest->readType("participant-joined"));
    // Tries the forged state both with an empty destination list and with named destinations,
    // since the two could take different routes to the others.
    for (const json& destinations : {json::array(), json::array({"camera-2", "mac-receiver"})})
        guest->sendJSON({{"type", "data"},
                         {"topic", "lumetra-state"},
                         {"payload", R"({"program":["camera-1"]})"},
                         {"destinations", destinations},
                         {"from", {{"identity", "mac-receiver"}}}});
    // Besides showing that the guest gets no reply, this waits until the front has handled both
    // forged messages. Only then does the receiver send "s1", so a forged state that got through
    // would reach camera-2 first and fail the payload check.
    EXPECT_TRUE(typesUntilPong(*guest).empty());
    receiver->sendJSON({{"type", "data"}, {"topic", "lumetra-state"}, {"payload", "s1"}});
    const auto state = other->readType("data");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["payload"], "s1");
    EXPECT_EQ((*state)["from"]["identity"], "mac-receiver");
    // Covers two things at once: the guest's state did not reach the receiver, and the receiver
    // does not hear its own.
    EXPECT_FALSE(has(typesUntilPong(*receiver), "data"));
}

TEST(SignalingFrontLimits, MetadataReachesTheOthersAtMostOnceASecondTheLatestWins) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto guest = f.join(f.guestToken("camera-1"));
    auto other = f.join(f.guestToken("camera-2"));
    // Both guests' joins are read off first, and the guest reads camera-2's, so that the empty
    // lists expected below are not spoiled by earlier events.
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(guest->readType("participant-joined"));
    // Fifty changes in one instant of the test clock stay under the limit of 100 messages a
    // second, so what thins them out is the metadata interval and not the rate limit.
    for (int i = 0; i < 50; ++i)
        guest->sendJSON({{"type", "update-metadata"}, {"metadata", "m" + std::to_string(i)}});
    // The pong also means all 50 updates have been handled before the others' sockets are
    // examined.
    EXPECT_TRUE(typesUntilPong(*guest).empty()) << "the sender hears none of its own";
    for (auto* client : {receiver.get(), other.get()}) {
        const auto first = client->readType("participant-metadata");
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)["metadata"], "m0");
        // "m0" went out at once because nothing had been sent lately; "m1" to "m49" are held back,
        // each replacing the one before.
        EXPECT_FALSE(has(typesUntilPong(*client), "participant-metadata"));
    }
    f.time.advance(0.9);
    EXPECT_FALSE(has(typesUntilPong(*receiver), "participant-metadata"));
    // 0.9 s was still inside the interval; 0.9 + 0.2 = 1.1 s is past it, and the one message
    // released carries the last value, "m49".
    f.time.advance(0.2);
    for (auto* client : {receiver.get(), other.get()}) {
        const auto latest = client->readType("participant-metadata");
        ASSERT_TRUE(latest);
        EXPECT_EQ((*latest)["identity"], "camera-1");
        EXPECT_EQ((*latest)["metadata"], "m49");
    }
    EXPECT_TRUE(typesUntilPong(*guest).empty());
    // Quiet for the interval: the next change goes at once.
    f.time.advance(5);
    // With nothing pending and the interval long over, this must arrive without moving the clock
    // again.
    guest->sendJSON({{"type", "update-metadata"}, {"metadata", "later"}});
    const auto later = receiver->readType("participant-metadata");
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)["metadata"], "later");
}

// A guest that stops reading while another floods it with data and metadata: its queue stays
// under the bound and the session ends at once, not held for a resume; the others go on.
TEST(SignalingFrontLimits, ASessionThatDoesNotReadEndsAtItsSendQueuesBound) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto flooder = f.join(f.guestToken("camera-1"));
    // Made by hand because f.join builds its own client, while this one needs a constructor
    // argument of its own. The upgrade is checked, but nothing after it is read from this socket.
    auto sink = std::make_unique<FrontTestClient>(f.port(), nullptr, 4096);
    ASSERT_TRUE(
        sink->upgrade("/rtc?access_token=" + f.guestToken("camera-2")).starts_with("HTTP/1.1 101"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    const std::string payload(16 * 1024, 'p');
    // Up to 64 MB for the sink; the bound is 4 MiB queued, besides the sockets' buffers.
    int batches = 0;
    // Stops as soon as a session is gone. Forty rounds of 98 messages of 16 KiB make about 64 MB,
    // far past the bound and what the sockets can absorb, so reaching 40 means the bound does not
    // work.
    for (; batches < 40 && f.front->sessionCount() == 3; ++batches) {
        // The sink and the receiver keep their sockets alive without reading.
        sink->sendJSON({{"type", "ping"}});
        // Up to 40 rounds of 1.1 s are 44 s on the front's clock, more than the 15 s a silent
        // socket is allowed. Without these pings a timeout could end the sessions and pass for the
        // queue's bound.
        receiver->sendJSON({{"type", "ping"}});
        // 98 is chosen to fit the rate limit of 100 messages a second: with the metadata of the
        // round before and the ping of the check below, a round comes to exactly 100.
        for (int i = 0; i < 98; ++i)
            flooder->sendJSON({{"type", "data"},
                               {"topic", "t"},
                               {"payload", payload},
                               {"destinations", {"camera-2"}}});
        // Waits until the front has taken the whole batch, and shows that the flooder itself was
        // not dropped for sending it. Moving the clock earlier would let messages of two rounds
        // fall into one second.
        ASSERT_FALSE(has(typesUntilPong(*flooder), "no pong"));
        // More than a second, so the next round starts with a fresh rate allowance and the next
        // metadata change is sent on rather than held.
        f.time.advance(1.1);
        flooder->sendJSON({{"type", "update-metadata"}, {"metadata", std::string(4000, 'm')}});
    }
    EXPECT_LT(batches, 40) << "the sink's session never ended";
    std::optional<json> left;
    // Reads past departures of other identities. If the messages run out first, the optional is
    // empty and the assertion below fails.
    while ((left = receiver->readType("participant-left")) &&
           (*left)["participant"]["identity"] != "camera-2") {
    }
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["reason"], "disconnected");
    // The receiver's and the flooder's sockets remain; the sink's is closed by the front although
    // the client still holds its end.
    f.awaitConnections(2);
    EXPECT_TRUE(f.media->called("detach"));
    // The pressure of one slow reader must not cost the sender its session.
    EXPECT_FALSE(has(typesUntilPong(*flooder), "no pong"));
}

// Sockets that never send a request: past 32 from one host or 64 in all, the oldest such
// socket gives way (its host's own first); an upgraded session keeps its socket.
TEST(SignalingFrontLimits, ConnectionsBeforeTheUpgradeAreCappedPerHostAndInAll) {
    Front f;
    const auto open = [&](const char* host, std::size_t count) {
        std::vector<std::unique_ptr<FrontTestClient>> clients;
        for (std::size_t i = 0; i < count; ++i)
            clients.push_back(std::make_unique<FrontTestClient>(f.port(), host));
        return clients;
    };
    // A return of 0 is an orderly close, and errors such as a reset also count as ended. EAGAIN
    // and EWOULDBLOCK only say that nothing arrived in time, so the socket is still open.
    const auto ended = [](FrontTestClient& client) {
        char byte;
        const auto n = ::recv(client.fd(), &byte, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };
    auto first = open("127.0.0.1", 32);
    f.awaitConnections(32);
    // The 33rd socket of this host is let in and pushes out the host's oldest, first[0], so the
    // count stays at 32.
    auto extra = open("127.0.0.1", 1);
    EXPECT_TRUE(ended(*first[0]));
    f.awaitConnections(32);
    auto second = open("127.0.0.2", 32);
    f.awaitConnections(64);
    // 31 old sockets, the extra one and 32 from the second host make exactly 64, so nothing had to
    // give way. The loop starts at 1 because first[0] has already gone.
    for (std::size_t i = 1; i < first.size(); ++i)
        EXPECT_FALSE(first[i]->endedByServer()) << i;
    // The third host has no socket of its own to give up, so the total cap takes the oldest of
    // all, first[1].
    auto third = open("127.0.0.3", 1);
    EXPECT_TRUE(ended(*first[1]));
    f.awaitConnections(64);
    EXPECT_FALSE(second[0]->endedByServer());

    auto receiver = f.join(f.receiverToken());
    // The receiver's socket also starts as one without a request, the 65th, and costs first[2] its
    // place. Once upgraded, it leaves that count.
    EXPECT_TRUE(ended(*first[2]));
    auto more = open("127.0.0.1", 40);
    // The cap's 64 sockets plus the receiver's upgraded one, which is neither counted nor pushed
    // out by the 40 newcomers.
    f.awaitConnections(65);
    receiver->sendJSON({{"type", "ping"}});
    EXPECT_TRUE(receiver->readType("pong"));
    EXPECT_EQ(f.front->sessionCount(), 1u);
}

TEST(SignalingFrontSessions, MissingGrantsRefuseTheActAndKeepTheSession) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto noData = RoomAccessToken::phoneGrants("lumetra-room");
    // Takes away one grant of an ordinary phone, so the refused "data" below can only be due to
    // this one.
    noData.canPublishData = false;
    auto phone = f.join(f.token("camera-5", noData));
    struct Case {
        FrontTestClient* client;
        json request;
    };
    // Each request goes to a peer whose token lacks the grant for it. "TR_x" was not published by
    // anyone, yet the answer is "unauthorized" and not a missing track: the grant comes first, so
    // the reply does not tell which tracks exist.
    const std::vector<Case> cases = {
        {receiver.get(),
         {{"type", "publish"},
          {"rid", 1},
          {"kind", "video"},
          {"source", "camera"},
          {"sdp", "v=0"}}},
        {phone.get(), {{"type", "subscribe"}, {"rid", 2}, {"trackSid", "TR_x"}}},
        {receiver.get(), {{"type", "update-metadata"}, {"rid", 3}, {"metadata", "m"}}},
        {phone.get(), {{"type", "data"}, {"rid", 4}, {"topic", "t"}, {"payload", "p"}}},
    };
    for (const auto& c : cases) {
        c.client->sendJSON(c.request);
        const auto error = c.client->readType("error");
        ASSERT_TRUE(error) << c.request.dump();
        EXPECT_EQ((*error)["code"], "unauthorized");
        // The request's "rid" comes back in the error, which is how a client with several requests
        // under way finds the one that failed.
        EXPECT_EQ((*error)["rid"], c.request["rid"]);
        // The pong with the same "ts" shows that the refusal cost the peer its request and not its
        // session.
        c.client->sendJSON({{"type", "ping"}, {"ts", 7}});
        const auto pong = c.client->readType("pong");
        ASSERT_TRUE(pong);
        EXPECT_EQ((*pong)["ts"], 7);
    }
    receiver->sendJSON({{"type", "no-such"}, {"rid", "r"}});
    const auto unknown = receiver->readType("error");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["code"], "unknown-type");
}

TEST(SignalingFrontSessions, PublishSubscribeAndUnpublishThroughTheMediaLink) {
    Front f;
    json receiverJoin;
    auto receiver = f.join(f.receiverToken(), &receiverJoin);
    json guestJoin;
    auto guest = f.join(f.guestToken("camera-1"), &guestJoin);
    guest->sendJSON({{"type", "publish"},
                     {"rid", "p1"},
                     {"kind", "video"},
                     {"source", "camera"},
                     {"width", 1280},
                     {"height", 720},
                     {"simulcast", false},
                     {"sdp", "offer"}});
    const auto answer = guest->readType("publish-answer");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["rid"], "p1");
    EXPECT_EQ((*answer)["sdp"], "answer-sdp");
    const std::string trackSid = (*answer)["trackSid"];
    EXPECT_TRUE(trackSid.starts_with("TR_"));
    // The media link gets the SID that the front returned, along with the publisher's identity and
    // its unchanged offer, so both sides name the track alike.
    EXPECT_TRUE(f.media->called("publish " + trackSid + " camera-1 offer"));
    const auto published = receiver->readType("track-published");
    ASSERT_TRUE(published);
    EXPECT_EQ((*published)["identity"], "camera-1");
    EXPECT_EQ((*published)["publication"]["trackSid"], trackSid);
    EXPECT_EQ((*published)["publication"]["width"], 1280);

    // Here the direction turns round: for a subscription the front sends the offer and the client
    // answers, whereas a publisher sends its own offer.
    receiver->sendJSON({{"type", "subscribe"}, {"rid", 9}, {"trackSid", trackSid}});
    const auto offer = receiver->readType("subscribe-offer");
    ASSERT_TRUE(offer);
    EXPECT_EQ((*offer)["rid"], 9);
    EXPECT_EQ((*offer)["sdp"], "offer-sdp");
    receiver->sendJSON({{"type", "subscribe-answer"}, {"trackSid", trackSid}, {"sdp", "answer"}});
    ASSERT_TRUE(receiver->readType("subscribed"));
    // The media server's candidates reach the peer they are for, the end of them as null.
    const std::string receiverSid = receiverJoin["participant"]["sid"];
    const std::string candidate = "candidate:1 1 udp 2122260223 192.168.77.5 7901 typ host";
    // The callback is played on the front's own queue, where it can touch the sessions without
    // racing them. The lambda borrows locals of this test, and the reads of both trickles below
    // keep it from outliving them.
    f.front->queue().async([&] {
        f.media->onCandidate(receiverSid, trackSid,
                             json{{"candidate", candidate}, {"sdpMLineIndex", 0}}.dump());
        f.media->onCandidate(receiverSid, trackSid, std::nullopt);
    });
    const auto trickled = receiver->readType("trickle");
    ASSERT_TRUE(trickled);
    EXPECT_EQ((*trickled)["trackSid"], trackSid);
    EXPECT_EQ((*trickled)["candidate"]["candidate"], candidate);
    const auto ended = receiver->readType("trickle");
    ASSERT_TRUE(ended);
    EXPECT_TRUE((*ended)["candidate"].is_null());
    receiver->sendJSON({{"type", "trickle"}, {"trackSid", trackSid}, {"candidate", nullptr}});
    // The pong shows that the front has handled the null candidate before the track is
    // unpublished. Sent on another socket, the unpublish could otherwise overtake it, and the
    // trickle would have no track to go to.
    receiver->sendJSON({{"type", "ping"}});
    ASSERT_TRUE(receiver->readType("pong"));

    guest->sendJSON({{"type", "unpublish"}, {"trackSid", trackSid}});
    // The subscriber hears of its own subscription's end, with the reason, as well as the general
    // notice that the track is gone.
    const auto unsubscribed = receiver->readType("unsubscribed");
    ASSERT_TRUE(unsubscribed);
    EXPECT_EQ((*unsubscribed)["reason"], "unpublished");
    ASSERT_TRUE(receiver->readType("track-unpublished"));
    EXPECT_TRUE(f.media->called("trickle " + trackSid + " null"));
    EXPECT_TRUE(f.media->called("unpublish " + trackSid));

    // A re-publish brings a new SID.
    guest->sendJSON({{"type", "publish"}, {"kind", "video"}, {"source", "camera"}, {"sdp", "o2"}});
    const auto again = guest->readType("publish-answer");
    ASSERT_TRUE(again);
    EXPECT_NE((*again)["trackSid"], trackSid);
}

TEST(SignalingFrontSessions, ADuplicateIdentityJoinsBeforeTheOldSessionLeaves) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    json firstJoin, secondJoin;
    auto first = f.join(f.guestToken("camera-3"), &firstJoin);
    ASSERT_TRUE(receiver->readType("participant-joined"));
    auto second = f.join(f.guestToken("camera-3"), &secondJoin);
    const auto leave = first->readType("leave");
    ASSERT_TRUE(leave);
    EXPECT_EQ((*leave)["reason"], "duplicate-identity");
    // Reads the very next messages with readJSON instead of looking for a type, because the order
    // is what matters: the new session appears first, then the old one leaves. The SIDs tell the
    // two apart, as both carry the identity camera-3.
    const auto joined = receiver->readJSON();
    const auto left = receiver->readJSON();
    ASSERT_TRUE(joined && left);
    EXPECT_EQ((*joined)["type"], "participant-joined");
    EXPECT_EQ((*joined)["participant"]["sid"], secondJoin["participant"]["sid"]);
    EXPECT_EQ((*left)["type"], "participant-left");
    EXPECT_EQ((*left)["participant"]["sid"], firstJoin["participant"]["sid"]);
    EXPECT_EQ((*left)["reason"], "duplicate-identity");
}

TEST(SignalingFrontLimits, OversizeMessagesTooManySessionsAndTheRateLimit) {
    Front f;
    auto big = f.join(f.guestToken("camera-1"));
    // 0x1 is the WebSocket opcode for text. At 65 KiB the message is just too large, and the close
    // code 1009 is the protocol's "message too big".
    big->sendFrame(0x1, std::string(65 * 1024, 'x'));
    EXPECT_FALSE(big->readJSON().has_value());
    EXPECT_EQ(big->lastClose, 1009);

    std::vector<std::unique_ptr<FrontTestClient>> clients;
    for (int i = 0; i < 64; ++i)
        clients.push_back(f.join(f.guestToken("camera-" + std::to_string(100 + i))));
    // The 65th session is still upgraded with a 101; the refusal comes as a message inside the
    // WebSocket, where the client can read its code.
    FrontTestClient extra(f.port());
    ASSERT_TRUE(extra.upgrade("/rtc?access_token=" + f.guestToken("camera-999"))
                    .starts_with("HTTP/1.1 101"));
    const auto full = extra.readJSON();
    ASSERT_TRUE(full);
    EXPECT_EQ((*full)["code"], "capacity");
    clients.resize(1);

    auto& chatty = clients.front();
    // All 101 pings fall into one instant of the test clock: the first 100 are answered and the
    // last one meets the limit.
    for (int i = 0; i < 101; ++i)
        chatty->sendJSON({{"type", "ping"}, {"ts", i}});
    int pongs = 0;
    std::optional<json> limited;
    while (auto message = chatty->readJSON()) {
        if ((*message)["type"] == "pong")
            ++pongs;
        if ((*message)["type"] == "error") {
            limited = message;
            break;
        }
    }
    EXPECT_EQ(pongs, 100);
    ASSERT_TRUE(limited);
    EXPECT_EQ((*limited)["code"], "rate-limited");
    // After more than a second the allowance is back, and the session that was limited goes on as
    // before.
    f.time.advance(1.1);
    chatty->sendJSON({{"type", "ping"}, {"ts", 500}});
    EXPECT_TRUE(chatty->readType("pong"));
}

TEST(SignalingFrontSessions, ADroppedSocketResumesWithinTenSecondsAndIsGoneAfter) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    json joinMessage;
    auto guest = f.join(f.guestToken("camera-1"), &joinMessage);
    ASSERT_TRUE(receiver->readType("participant-joined"));
    guest->sendJSON({{"type", "publish"}, {"kind", "video"}, {"source", "camera"}, {"sdp", "o"}});
    const auto answer = guest->readType("publish-answer");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(receiver->readType("track-published"));
    guest->kill();
    // Waits for the front to notice the dropped socket. The resume window has to start at the
    // present clock time, or the 9 s below would not be counted against it.
    f.awaitConnections(1);
    f.time.advance(9);
    json resumed;
    // The key handed out at the first join goes with a fresh token in the query. At 9 s the
    // session is still held, so it returns with its SID and its track, and the media link was not
    // told to detach.
    auto back = f.join(f.guestToken("camera-1"), &resumed,
                       "&resume=" + joinMessage["resumeKey"].get<std::string>());
    EXPECT_EQ(resumed["resumed"], true);
    EXPECT_EQ(resumed["participant"]["sid"], joinMessage["participant"]["sid"]);
    EXPECT_EQ(resumed["participant"]["publications"][0]["trackSid"], (*answer)["trackSid"]);
    EXPECT_FALSE(f.media->called("detach"));

    back->kill();
    f.awaitConnections(1);
    // The receiver keeps its own socket alive meanwhile.
    receiver->sendJSON({{"type", "ping"}});
    ASSERT_TRUE(receiver->readType("pong"));
    f.time.advance(5);
    receiver->sendJSON({{"type", "ping"}});
    ASSERT_TRUE(receiver->readType("pong"));
    // 5 + 5.5 = 10.5 s since the second drop, so the window is over and the departure that was
    // held back is announced.
    f.time.advance(5.5);
    const auto left = receiver->readType("participant-left");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["reason"], "disconnected");
    EXPECT_TRUE(f.media->called("detach " + joinMessage["participant"]["sid"].get<std::string>()));
}

TEST(SignalingFrontSessions, ASilentSocketIsDroppedAfterFifteenSeconds) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto guest = f.join(f.guestToken("camera-1"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    // The receiver keeps talking; the guest sends nothing.
    for (int i = 0; i < 3; ++i) {
        // The pong is awaited before the clock moves, so that the ping counts at the present time.
        // At 15 s the receiver has been silent for 5 s and the guest for all 15.
        receiver->sendJSON({{"type", "ping"}});
        ASSERT_TRUE(receiver->readType("pong"));
        f.time.advance(5);
    }
    // One connection is left, so the guest's socket has been closed; its session, however, is
    // still held for a resume and no departure is announced yet.
    f.awaitConnections(1);
    receiver->sendJSON({{"type", "ping"}});
    ASSERT_TRUE(receiver->readType("pong"));
    // Ten more seconds end the resume window, so others learn of a silent guest 25 s after its
    // last message.
    f.time.advance(10);
    const auto left = receiver->readType("participant-left");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["reason"], "disconnected");
}

// The room ends as a whole: whichever session ends first, no other hears it leave before its own
// leave (a receiver would take the cameras for departed rather than the room for dropped).
TEST(SignalingFrontSessions, LosingTheMediaServerEndsEverySession) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto guest = f.join(f.guestToken("camera-1"));
    auto second = f.join(f.guestToken("camera-2"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(receiver->readType("participant-joined"));
    ASSERT_TRUE(guest->readType("participant-joined"));
    // Cleared before the loss is reported, so that a client reconnecting at once is refused with
    // 503 instead of joining a room without media.
    f.media->ready = false;
    f.media->onLost();
    // The joins were read off above, so the next message must be the leave itself. readType would
    // pass over a "participant-left" before it and hide the wrong order.
    for (auto* client : {receiver.get(), guest.get(), second.get()}) {
        const auto leave = client->readJSON();
        ASSERT_TRUE(leave);
        EXPECT_EQ((*leave)["type"], "leave") << *leave;
        EXPECT_EQ((*leave)["reason"], "media-server-lost");
        EXPECT_FALSE(client->readJSON().has_value());
        // 1011 is the WebSocket code for an error on the server's side, which sets this apart from
        // a close the client caused.
        EXPECT_EQ(client->lastClose, 1011);
    }
    FrontTestClient again(f.port());
    EXPECT_EQ(statusOf(again.upgrade("/rtc?access_token=" + f.receiverToken())), 503);
    // Losing the media server ends the sessions but not the front: once it is ready again, the
    // same front takes a new join.
    f.media->ready = true;
    f.join(f.receiverToken());
}

TEST(SignalingFrontAdmin, TwirpListAndRemoveWithTheirErrors) {
    Front f;
    auto receiver = f.join(f.receiverToken());
    json guestJoin;
    auto guest = f.join(f.guestToken("camera-1"), &guestJoin);
    const auto admin = RoomAccessToken::adminToken(kCredentials, "lumetra-room", f.wallNow);
    const std::string list = "/twirp/livekit.RoomService/ListParticipants";
    const std::string remove = "/twirp/livekit.RoomService/RemoveParticipant";

    FrontTestClient listing(f.port());
    const auto listed = listing.post(list, R"({"room":"lumetra-room"})", admin);
    ASSERT_EQ(statusOf(listed), 200) << listed;
    const auto participants = json::parse(bodyOf(listed))["participants"];
    ASSERT_EQ(participants.size(), 2u);
    // The list follows the order of joining, so the guest comes after the receiver.
    EXPECT_EQ(participants[1]["identity"], "camera-1");
    EXPECT_EQ(participants[1]["sid"], guestJoin["participant"]["sid"]);

    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string token;
        int status;
        const char* code;
    };
    // The two cases with a token for "other" fix the order of the checks. Asking for
    // "lumetra-room" with it is a 403, since the grant must match the room in the body; asking for
    // "other" passes that check and is a 404, since the front does not serve that room. "[1]" is
    // valid JSON but not an object, and so malformed.
    const std::vector<Case> cases = {
        {"no token", list, R"({"room":"lumetra-room"})", "", 401, "unauthenticated"},
        {"not admin", list, R"({"room":"lumetra-room"})", f.receiverToken(), 403,
         "permission_denied"},
        {"admin of another room", list, R"({"room":"lumetra-room"})",
         RoomAccessToken::adminToken(kCredentials, "other", f.wallNow), 403, "permission_denied"},
        {"another room", list, R"({"room":"other"})",
         RoomAccessToken::adminToken(kCredentials, "other", f.wallNow), 404, "not_found"},
        {"malformed", list, "[1]", admin, 400, "malformed"},
        {"unknown identity", remove, R"({"room":"lumetra-room","identity":"camera-9"})", admin, 404,
         "not_found"},
    };
    for (const auto& c : cases) {
        FrontTestClient client(f.port());
        const auto response = client.post(c.path, c.body, c.token);
        EXPECT_EQ(statusOf(response), c.status) << c.name;
        const auto body = json::parse(bodyOf(response), nullptr, false);
        EXPECT_EQ(body["code"], c.code) << c.name;
        EXPECT_TRUE(body.contains("msg")) << c.name;
    }

    FrontTestClient removing(f.port());
    const auto removed =
        removing.post(remove, R"({"room":"lumetra-room","identity":"camera-1"})", admin);
    EXPECT_EQ(statusOf(removed), 200);
    EXPECT_EQ(bodyOf(removed), "{}");
    // A removal reaches both sides with the same reason, and the media link drops the session's
    // peers by its SID.
    const auto leave = guest->readType("leave");
    ASSERT_TRUE(leave);
    EXPECT_EQ((*leave)["reason"], "removed");
    const auto left = receiver->readType("participant-left");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["reason"], "removed");
    EXPECT_TRUE(f.media->called("detach " + guestJoin["participant"]["sid"].get<std::string>()));
    // A removed session is not held for a resume, so a second removal at the same clock time
    // already finds nobody.
    FrontTestClient again(f.port());
    EXPECT_EQ(
        statusOf(again.post(remove, R"({"room":"lumetra-room","identity":"camera-1"})", admin)),
        404);
}

TEST(SignalingFrontAdmin, RoomServiceClientAgreesWithTheFront) {
    Front f;
    auto guest = f.join(f.guestToken("camera-3"));
    auto mainQueue = std::make_shared<ManualMainQueue>();
    // The test thread plays the main queue. Answers travel from the worker to that queue and run
    // only while this thread drains it.
    mainQueue->adoptCurrentThread();
    auto worker = std::make_shared<SerialQueue>("lumetra.test.room");
    RoomServiceClient client(
        "http://127.0.0.1:" + std::to_string(f.port()), [] { return kCredentials; },
        RoomServiceClient::loopbackTransport(worker, mainQueue));
    // Drains the main queue until the callback has filled the result, for at most 400 × 5 ms = 2
    // s. The callback runs on this same thread, so the result needs no lock. After the time is up
    // it stays empty and the caller's assertion fails.
    const auto await = [&](auto& result) {
        for (int i = 0; i < 400 && !result; ++i) {
            mainQueue->runUntilIdle();
            if (!result)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // The outer optional says whether an answer came at all, the inner expected whether it was a
    // success; the tests below check both.
    std::optional<std::expected<std::vector<std::string>, RoomServiceError>> listed;
    client.listParticipants("lumetra-room", [&](auto r) { listed = r; });
    await(listed);
    ASSERT_TRUE(listed && listed->has_value());
    EXPECT_EQ(**listed, std::vector<std::string>{"camera-3"});
    std::optional<std::expected<void, RoomServiceError>> removed;
    client.removeParticipant("lumetra-room", "camera-3", [&](auto r) { removed = r; });
    await(removed);
    ASSERT_TRUE(removed && removed->has_value());
    // Without the reset, the old answer would satisfy the wait at once and the list from before
    // the removal would be checked.
    listed.reset();
    client.listParticipants("lumetra-room", [&](auto r) { listed = r; });
    await(listed);
    ASSERT_TRUE(listed && listed->has_value());
    EXPECT_TRUE((*listed)->empty());
    worker.reset();
}

TEST(SignalingFrontInterop, APython3WebsocketsPeerSeesTheDuplicateIdentityOrderAndStampedData) {
    Front f;
    const auto result =
        testing::runProgram("/usr/bin/python3",
                            {std::string(LUMETRA_TEST_PEERS_DIR) + "/room_front_peer.py",
                             std::to_string(f.port()), f.receiverToken(), f.guestToken("camera-7")},
                            20);
    // The peer makes its own checks and reports them through its exit status and an "ok"; its
    // output is attached to explain a failure.
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("ok"), std::string::npos) << result.output;
}

TEST(SignalingFrontInterop, APython3WebsocketsPeerSeesTheRoomRulesAndLimits) {
    Front f;
    std::vector<std::string> arguments = {
        std::string(LUMETRA_TEST_PEERS_DIR) + "/room_front_rules_peer.py", std::to_string(f.port()),
        f.receiverToken(), f.guestToken("camera-a"), f.guestToken("camera-b")};
    // The room's 64 sessions are the receiver, camera-b and 62 more; then one too many.
    for (int i = 0; i < 63; ++i)
        arguments.push_back(f.guestToken("camera-" + std::to_string(100 + i)));
    const auto result = testing::runProgram("/usr/bin/python3", arguments, 30);
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("ok"), std::string::npos) << result.output;
}

TEST(SignalingFrontInterop, APython3WebsocketsPeerResumesADroppedSocketAndIsGoneAfterTheWindow) {
    Front f;
    testing::TempDir folder;
    // Started in the background rather than run to its end, because this thread has to move the
    // front's clock while the peer is still waiting for the departure.
    testing::ChildProgram peer(
        "/usr/bin/python3",
        {std::string(LUMETRA_TEST_PEERS_DIR) + "/room_front_resume_peer.py",
         std::to_string(f.port()), f.receiverToken(), f.guestToken("camera-5")},
        folder.path());
    // The resume happens at once on the front's clock; then the peer drops for good.
    for (int i = 0;
         i < 2000 && peer.running() && peer.output().find("dropped") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above gives the peer up to 2000 × 5 ms = 10 s of real time and stops early if it
    // exits, so a peer that failed before its drop is reported here with its output.
    ASSERT_NE(peer.output().find("dropped"), std::string::npos) << peer.output() << peer.errors();
    // The peer may announce the drop before the front has seen it. One connection left means the
    // front has noticed, and the window runs from the present clock time.
    f.awaitConnections(1);
    f.time.advance(9);
    EXPECT_FALSE(f.media->called("detach"));
    // 9 + 1.5 = 10.5 s passes the ten-second window; after the first 9 s the session still had to
    // be attached to the media link.
    f.time.advance(1.5);
    const auto status = peer.wait(20);
    ASSERT_TRUE(status.has_value()) << peer.output() << peer.errors();
    EXPECT_EQ(*status, 0) << peer.output() << peer.errors();
    EXPECT_TRUE(f.media->called("detach"));
}

}  // namespace
}  // namespace lumetra
