/*
 * Runs the control server on a real loopback socket in front of a hub and checks what clients get
 * back over HTTP and WebSocket. Requests go through server->exchange or RawWebSocket, which run
 * the manual queue while they wait, so client and server share the test's thread. The tests move
 * the queue's clock with queue->advance to pass the retry window and the broadcast window.
 * runs(id) tells a command that was carried out again from one that only got its earlier reply
 * back.
 */
#include "Control/PerfSnapshotProviding.h"
#include "Control/Transports/HubServerFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumetra {
namespace {

using testing::bodyOf;
using testing::ControlServerFixture;
using testing::RawWebSocket;
using testing::statusOf;

// The control server over a real hub and pipeline: the routes' bodies, POST "/command" through
// the gate and WebSocket commands.
class ControlServerHubTest : public testing::HubServerFixture {
protected:
    void SetUp() override {
        HubServerFixture::SetUp();
        // With this scope the requests below need no Authorization header.
        serve(ControlAccessScope::localhostOnly);
    }
    // Sends one command on a connection of its own and returns the parsed reply. The status is 200
    // even for a command that fails, because the error travels in the JSON body. Parsing does not
    // throw: a malformed reply comes back as a discarded value.
    nlohmann::json post(const std::string& body) {
        const auto response = server->exchange("POST /command HTTP/1.1\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(statusOf(response), "200 OK");
        return nlohmann::json::parse(bodyOf(response), nullptr, false);
    }
};

TEST_F(ControlServerHubTest, ReadRoutesComeFromTheRegistry) {
    const auto state =
        nlohmann::json::parse(bodyOf(server->exchange("GET /state HTTP/1.1\r\n\r\n")));
    EXPECT_TRUE(state.contains("bpm"));
    const auto discover =
        nlohmann::json::parse(bodyOf(server->exchange("GET /discover HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(discover["type"], "discover.reply");
    // A GET carries no message id to echo, so the reply has one that starts with "http-".
    EXPECT_TRUE(discover["id"].get<std::string>().starts_with("http-"));
    EXPECT_EQ(discover["protocolVersion"], 1);
    EXPECT_EQ(statusOf(server->exchange("GET /perf HTTP/1.1\r\n\r\n")), "503 Service Unavailable");

    // With the hub's provider installed, the snapshot as it encodes; gone again, 503.
    struct FixedPerf final : PerfSnapshotProviding {
        PerfSnapshot perfSnapshot() override {
            PerfSnapshot snapshot;
            snapshot.renderFPS = 59.996;
            return snapshot;
        }
    };
    auto provider = std::make_shared<FixedPerf>();
    hub->perfProvider = provider;
    const auto perf = server->exchange("GET /perf HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(perf), "200 OK");
    // Both sides use the same encoder, so this pins that the route passes the snapshot through
    // unchanged, not what the encoding looks like.
    EXPECT_EQ(bodyOf(perf), FixedPerf().perfSnapshot().encoded());
    // This drops the test's only strong reference while hub->perfProvider stays assigned. The 503
    // that follows therefore also shows that the hub does not keep its provider alive.
    provider.reset();
    EXPECT_EQ(statusOf(server->exchange("GET /perf HTTP/1.1\r\n\r\n")), "503 Service Unavailable");
}

TEST_F(ControlServerHubTest, CommandGateAnswersARetryWithItsFirstReplyWithinFiveSeconds) {
    const std::string body =
        R"({"sv":1,"id":"c1","type":"param.set","path":"visual.viz-a.gain","value":0.5})";
    const auto first = post(body);
    EXPECT_EQ(first["type"], "ack");
    EXPECT_EQ(post(body), first);
    EXPECT_EQ(runs("c1"), 1u);
    // The same id and body sent after this step run as a new command, so the count goes from 1 to
    // 2.
    queue->advance(5.0);
    EXPECT_EQ(post(body)["type"], "ack");
    EXPECT_EQ(runs("c1"), 2u);
    EXPECT_EQ(post(R"({"sv":1,"id":"p","type":"ping"})")["type"], "pong");
    const auto bad = post("{");
    EXPECT_EQ(bad["type"], "error");
}

TEST_F(ControlServerHubTest, WebSocketCommandsSubscriptionsAndReplay) {
    auto client = RawWebSocket::open(*server);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->sendText(
        R"({"sv":1,"id":"h","type":"hello","client":{"name":"t","role":"controller"}})"));
    auto hello = client->nextText();
    ASSERT_TRUE(hello);
    EXPECT_EQ(nlohmann::json::parse(hello->payload)["type"], "hello.reply") << hello->payload;

    ASSERT_TRUE(
        client->sendText(R"({"sv":1,"id":"s","type":"subscribe","topics":["state.changed"]})"));
    auto ack = client->nextText();
    ASSERT_TRUE(ack);
    EXPECT_EQ(nlohmann::json::parse(ack->payload)["type"], "ack");
    // Subscribing yields two frames, the ack and then a state.changed with nothing in it. Both
    // must be read here, or the later read for the real change would get this one.
    auto initial = client->nextText();
    ASSERT_TRUE(initial);
    const auto initialJSON = nlohmann::json::parse(initial->payload);
    EXPECT_EQ(initialJSON["type"], "state.changed");
    EXPECT_TRUE(initialJSON["changed"].empty());

    const std::string set =
        R"({"sv":1,"id":"w1","type":"param.set","path":"visual.viz-a.gain","value":1.5})";
    ASSERT_TRUE(client->sendText(set));
    auto setAck = client->nextText();
    ASSERT_TRUE(setAck);
    EXPECT_EQ(nlohmann::json::parse(setAck->payload)["type"], "ack");
    queue->advance(0.1);  // the hub's broadcast window
    auto changed = client->nextText();
    ASSERT_TRUE(changed);
    const auto changedJSON = nlohmann::json::parse(changed->payload);
    EXPECT_EQ(changedJSON["type"], "state.changed");
    EXPECT_NE(changedJSON["changed"].dump().find("visual.viz-a.gain"), std::string::npos);

    // The same id only 0.1 s later gets the first ack byte for byte, and the parameter is not set
    // a second time.
    ASSERT_TRUE(client->sendText(set));
    auto repeated = client->nextText();
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->payload, setAck->payload);
    EXPECT_EQ(runs("w1"), 1u);
}

TEST_F(ControlServerHubTest, TheTwoHundredAndFirstOrdinaryCommandIsLimitedWhilePingRuns) {
    auto client = RawWebSocket::open(*server);
    ASSERT_TRUE(client);
    // All frames go out in one write, so the clock is not advanced between them and the limit is
    // met by count alone.
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < 201; ++i) {
        const auto frame = RawWebSocket::masked(
            0x81, R"({"sv":1,"id":"d)" + std::to_string(i) + R"(","type":"discover.request"})");
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    const auto ping = RawWebSocket::masked(0x81, R"({"sv":1,"id":"p","type":"ping"})");
    burst.insert(burst.end(), ping.begin(), ping.end());
    ASSERT_TRUE(client->sendRaw(burst));
    std::vector<nlohmann::json> replies;
    while (replies.size() < 202) {
        auto frame = client->nextText();
        ASSERT_TRUE(frame) << replies.size();
        replies.push_back(nlohmann::json::parse(frame->payload));
    }
    // Replies come in the order of the commands: index 199 answers the 200th, index 200 the 201st,
    // which is refused, and index 201 the ping, which is answered although the limit has been
    // reached.
    EXPECT_EQ(replies[199]["type"], "discover.reply");
    EXPECT_EQ(replies[200]["type"], "error");
    EXPECT_EQ(replies[200]["code"], "error.rate_limited");
    EXPECT_EQ(replies[200]["message"],
              "connection rate limit exceeded (>200 msg/s sustained or >1000 burst)");
    EXPECT_EQ(replies[201]["type"], "pong");
}

}  // namespace
}  // namespace lumetra
