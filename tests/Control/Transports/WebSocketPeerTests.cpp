// The control server with a real WebSocket client: the websockets package of Debian's python3,
// run as tests/peers/ws_peer.py while the test pumps the main queue.
#include "Control/Transports/HubServerFixture.h"
#include "Control/Transports/PeerScript.h"
#include "Library/TemplateStore.h"
#include "UI/Controls/PipelineControlActions.h"
#include "UI/Library/RecentPipelineTracker.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using nlohmann::json;
using testing::ControlServerFixture;
using testing::PeerScript;

// The probe starts a python process, so its answer is kept in a function-local static: the first
// SetUp to ask pays for it and later ones reuse it. An empty optional means the peer can run.
const std::optional<std::string>& peerMissing() {
    static const auto missing = testing::websocketsPeerMissing();
    return missing;
}

// Runs the peer to its end, pumping the server's queue and moving its clock when the peer asks;
// onStep sees each step once the clock has moved.
bool runPeer(ControlServerFixture& server, PeerScript& peer,
             const std::function<void(int)>& onStep = {}, double seconds = 30) {
    // The order is the contract with the script: the clock moves, onStep looks or acts, and only
    // then is the marker left. For step 2 that is the file "advanced-2"; leaving it earlier would
    // let the script run on while onStep is still at work.
    const auto onLine = [&](const json& line) {
        if (line.contains("advance")) {
            server.queue->advance(line["advance"].get<double>());
            const int step = line["step"].get<int>();
            if (onStep) {
                onStep(step);
            }
            peer.markDone("advanced-" + std::to_string(step));
        }
    };
    // Polling sits inside the pumping predicate because the peer needs both at once: the server
    // must answer it, and its requests to move the clock must be met.
    const bool ended = server.pumpUntil(
        [&] {
            peer.poll(onLine);
            return !peer.running();
        },
        seconds);
    // The peer can print its last lines and exit between the poll and the running check above, so
    // what is left is collected once more.
    peer.poll(onLine);
    // wait gives an optional, and an empty one is unequal to 0, so a missing exit status fails
    // just as a non-zero one does.
    return ended && peer.wait(1) == 0;
}

// Over the real hub and pipeline, in each scope.
class WebSocketPeerHubTest : public testing::HubServerFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the hub fixture is not set up when the peer cannot
        // run.
        if (peerMissing()) {
            GTEST_SKIP() << *peerMissing();
        }
        HubServerFixture::SetUp();
    }
    std::string port() const { return std::to_string(server->port()); }
    void expectCommandRound(PeerScript& peer) {
        // Optional, so that a step 2 that never came fails the comparison with 1 below instead of
        // passing for a count.
        std::optional<std::size_t> runsAfterRepeat;
        // A fatal failure here leaves only this helper, not the test. Both callers make it their
        // last statement, so nothing runs on after it.
        ASSERT_TRUE(runPeer(*server, peer, [&](int step) {
            if (step == 2) {
                runsAfterRepeat = runs("w1");
            }
        })) << peer.errors();
        // A report that never came is a null value, and indexing it yields null again, so the
        // comparison fails without throwing.
        EXPECT_EQ(peer.last("hello")["type"], "hello.reply");
        EXPECT_EQ(peer.last("subscribed")["type"], "ack");
        const auto initial = peer.last("initial");
        EXPECT_EQ(initial["type"], "state.changed");
        EXPECT_TRUE(initial["changed"].empty());
        EXPECT_TRUE(initial["state"].contains("bpm")) << initial.dump();
        EXPECT_EQ(peer.last("setReply")["type"], "ack");
        EXPECT_EQ(peer.last("changed")["type"], "state.changed");
        EXPECT_NE(peer.last("changed")["changed"].dump().find("visual.viz-a.gain"),
                  std::string::npos);
        EXPECT_EQ(peer.last("repeatSame"), true);
        // The count was taken in step 2, before the script got its marker, so the messages it
        // sends afterwards for the rate limits have no part in it.
        EXPECT_EQ(runsAfterRepeat, 1u);
        EXPECT_DOUBLE_EQ(vizA->gain, 1.5);

        const auto limited = peer.last("connectionLimit");
        // The connection limit and the aggregate one share the code error.rate_limited; only the
        // message tells which of them refused, so both texts are compared whole.
        EXPECT_EQ(limited["lastServed"], "discover.reply");
        EXPECT_EQ(limited["refused"]["code"], "error.rate_limited");
        EXPECT_EQ(limited["refused"]["message"],
                  "connection rate limit exceeded (>200 msg/s sustained or >1000 burst)");
        EXPECT_EQ(limited["ping"], "pong");
        const auto aggregate = peer.last("aggregateLimit");
        EXPECT_EQ(aggregate["code"], "error.rate_limited");
        EXPECT_EQ(aggregate["message"],
                  "aggregate control-plane rate limit exceeded (>400 msg/s sustained or >2000 "
                  "burst across all connections)");
    }
};

TEST_F(WebSocketPeerHubTest, OnLoopbackWithoutAToken) {
    // serve comes first because port() asks the server for its port while the peer's arguments are
    // built.
    serve(ControlAccessScope::localhostOnly);
    PeerScript peer("ws_peer.py", {"session", port()});
    expectCommandRound(peer);
}

TEST_F(WebSocketPeerHubTest, InTheNetworkScopeWithTheBearerHeaderOnly) {
    serve(ControlAccessScope::lan);
    PeerScript refused("ws_peer.py", {"upgrade", port()});
    // A refused upgrade is still a successful run of the script: it reports the HTTP status as
    // data and exits with 0. The refusal itself is checked by the 401 below.
    ASSERT_TRUE(runPeer(*server, refused)) << refused.errors();
    EXPECT_EQ(refused.last("status"), 401);
    PeerScript wrong("ws_peer.py", {"upgrade", port(), "not-the-token"});
    ASSERT_TRUE(runPeer(*server, wrong)) << wrong.errors();
    EXPECT_EQ(wrong.last("status"), 401);

    PeerScript peer("ws_peer.py", {"session", port(), testing::testToken});
    expectCommandRound(peer);
}

// Frame cases over the echoing backend.
// The application's own hand on the hub's road, seen by a real subscriber: a slider movement
// during a remote glide ends it and reaches "state.changed"; a preset applied from the menu
// reports its path.
TEST_F(WebSocketPeerHubTest, TheOperatorsSliderEndsARemoteGlideAndSubscribersSeeIt) {
    serve(ControlAccessScope::localhostOnly);
    TemplateStore store(defaults, health);
    RecentPipelineTracker recents(defaults);
    PipelineControlActions actions({*pipeline, store, recents, defaults, hub});
    PipelineTemplate preset{.id = UUID::random(), .name = "Saved"};
    templateStore.saved.push_back(preset);
    PeerScript peer("ws_peer.py", {"operator", port()});
    // Both operator actions run inside onStep, on the test's own thread, before the script gets
    // its marker. The glide has to be active at step 1, or the slider would have nothing to end.
    ASSERT_TRUE(runPeer(*server, peer, [&](int step) {
        if (step == 1) {
            EXPECT_FALSE(hub->ramps().active().empty());
            actions.setParameter(*vizA, "gain", 0.25);
        } else if (step == 2) {
            actions.applyTemplate(preset);
        }
    })) << peer.errors();
    EXPECT_EQ(peer.last("glideReply")["type"], "ack");
    // Checked after the whole run: a glide that had survived the slider would have moved the gain
    // away from 0.25.
    EXPECT_DOUBLE_EQ(vizA->gain, 0.25);
    EXPECT_TRUE(hub->ramps().active().empty());
    const std::string changed = peer.last("changed").dump();
    EXPECT_NE(changed.find("visual.viz-a.gain"), std::string::npos) << changed;
    EXPECT_NE(changed.find("template." + preset.id.string()), std::string::npos) << changed;
    std::size_t fromTheUI = 0;
    for (const auto& entry : hub->recentCommands()) {
        // The peer's own commands are in the same list, so the prefix picks out the operator's.
        // The slider and the preset give one each, hence 2.
        if (entry.commandID.starts_with("ui-")) {
            ++fromTheUI;
            EXPECT_EQ(entry.outcome, "ack") << entry.commandType;
        }
    }
    EXPECT_EQ(fromTheUI, 2u);
}

class WebSocketPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (peerMissing()) {
            GTEST_SKIP() << *peerMissing();
        }
        ASSERT_TRUE(fixture.start());
    }
    std::string port() const { return std::to_string(fixture.port()); }

    ControlServerFixture fixture{ControlAccessScope::localhostOnly};
};

TEST_F(WebSocketPeerTest, FrameLengthsControlFramesAndClosingCodes) {
    PeerScript peer("ws_peer.py", {"frames", port()});
    ASSERT_TRUE(runPeer(fixture, peer)) << peer.errors();
    // The whole array is compared, so one false or a missing fifth of the run's results cannot
    // hide behind the others.
    EXPECT_EQ(peer.last("echoed"), json::parse("[true,true,true,true]"));
    EXPECT_EQ(peer.last("pong"), true);
    EXPECT_EQ(peer.last("closed"), json::parse(R"([1000,"peer close"])"));
    // In the WebSocket protocol 1009 means a message too big and 1003 a kind of data not accepted.
    // Only the code is compared here, not the reason text.
    EXPECT_EQ(peer.last("overCap")[0], 1009);
    EXPECT_EQ(peer.last("fragmented")[0], 1003);
    // The peer has exited, but the server notices closed connections only as its queue is pumped,
    // so the count is awaited.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == 0; }));
}

TEST_F(WebSocketPeerTest, TheThirtyThirdSessionIsRefused) {
    PeerScript peer("ws_peer.py", {"cap", port()});
    ASSERT_TRUE(runPeer(fixture, peer)) << peer.errors();
    EXPECT_EQ(peer.last("refused"), json::parse(R"({"opened":32,"status":503})"));
}

// The peer's library answers the server's pings by itself and says nothing else.
TEST_F(WebSocketPeerTest, AClientThatAnswersPingsStaysOpenAndGetsTheStopClose) {
    PeerScript peer("ws_peer.py", {"silent", port()});
    // A script that dies before its hello ends the wait at once, and the assertion after it then
    // shows the script's errors.
    ASSERT_TRUE(fixture.pumpUntil([&] {
        peer.poll();
        return peer.count("hello") == 1 || !peer.running();
    }));
    ASSERT_EQ(peer.count("hello"), 1u) << peer.errors();
    // Each pong ends the silence, so a ping goes out every third heartbeat. The clock moves on
    // only once the server has read the pong, however slowly the peer runs.
    const int ticksPerPing = int(WSConnection::pingAfterSilence / WSConnection::heartbeatPeriod);
    // Twice the silence that closes a session, so the session can outlast the loop only if the
    // pongs count as a sign of life.
    const int ticks = int(2 * WSConnection::closeAfterSilence / WSConnection::heartbeatPeriod);
    for (int tick = 1; tick <= ticks; ++tick) {
        fixture.queue->advance(WSConnection::heartbeatPeriod);
        if (tick % ticksPerPing != 0) {
            continue;
        }
        // With a ping every third tick, tick 3 expects one pong in total and tick 6 two.
        const std::size_t pings = std::size_t(tick / ticksPerPing);
        const double pingedAt = fixture.queue->now();
        // Two conditions, since "pongSent" shows only that the peer wrote the pong. The server's
        // latest inbound time must also reach the ping's time, and the clock stands still
        // meanwhile.
        ASSERT_TRUE(fixture.pumpUntil(
            [&] {
                peer.poll();
                return peer.count("pongSent") >= pings &&
                       fixture.server->latestInboundAt().value_or(0) >= pingedAt;
            },
            30))
            << "tick " << tick;
    }
    EXPECT_EQ(fixture.server->activeWebSocketCount(), 1u);
    // Equality also rules out extra pings on the ticks between.
    EXPECT_EQ(peer.count("pongSent"), std::size_t(ticks / ticksPerPing));

    // The peer is still connected here. runPeer then pumps the queue until the peer has seen the
    // close and exited.
    fixture.server->stop();
    ASSERT_TRUE(runPeer(fixture, peer)) << peer.errors();
    EXPECT_EQ(peer.last("closed"), json::parse(R"([1000,"transport stopping"])"));
}

}  // namespace
}  // namespace lumetra
