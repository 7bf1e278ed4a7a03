// The front's media link against the real janus of Debian's package, on loopback ports of the
// test's own.
#include "RoomFront/JanusMediaLink.h"

#include "MediaServer/JanusTestServer.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "RoomFront/FrontTestHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace lumetra {
namespace {

using json = nlohmann::json;

// A publisher's offer as a browser would send it: one VP8 video section, no candidates yet.
std::string videoOffer(const std::string& ufrag) {
    // Thirty-two groups, the length of a SHA-256 digest, with no colon before the first. It is
    // well formed, which is enough for negotiating, though no peer stands behind it to bring media
    // up.
    std::string fingerprint;
    for (int i = 0; i < 32; ++i)
        fingerprint += (i ? ":" : "") + std::string("AB");
    // The section is sendonly, which is why the tests look for a=recvonly in the answer.
    return "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "a=group:BUNDLE 0\r\na=msid-semantic: WMS stream\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
           "a=ice-ufrag:" +
           ufrag +
           "\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
           "a=fingerprint:sha-256 " +
           fingerprint +
           "\r\na=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=msid:stream track\r\n"
           "a=rtcp-mux\r\na=rtcp-rsize\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\n"
           "a=rtcp-fb:96 nack pli\r\na=rtcp-fb:96 transport-cc\r\na=ssrc:1111 cname:camera\r\n";
}

// The link works on io while the test body stays on its own thread, so what these tests read from
// the link or its counters goes through onQueue or waitFor.
class JanusMediaLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed start leaves out the test body, but TearDown still runs and so has to
        // accept a link that was never made.
        if (!testing::JanusTestServer::installed())
            GTEST_SKIP() << "janus is not installed";
        const auto failure = server.start();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override {
        // The link is stopped while janus is still up, so that a live link does not take the
        // server's shutdown for a loss and start redialling.
        if (link)
            link->stop();
        link.reset();
        server.stop();
    }

    // Attaches the queue and sets both callbacks before anything connects, so the first ready
    // cannot be missed.
    void makeLink(JanusMediaLink::Settings settings = {}) {
        link = std::make_shared<JanusMediaLink>(std::move(settings));
        link->attach(io);
        link->onReady = [this] { readyCount++; };
        link->onLost = [this] { lostCount++; };
    }
    // Good for a first connection only: readyCount is not reset, so after one success this returns
    // true at once. Tests of a reconnection wait for a count of 2 themselves.
    bool connectAndWait() {
        link->connect(access);
        return waitFor([&] { return readyCount > 0; }, 5);
    }

    bool running() const { return server.running(); }
    bool pumpUntil(const std::function<bool()>& condition, double seconds) {
        return server.pumpUntil(condition, seconds);
    }
    // Janus answers on its own time; the condition is read on the link's queue.
    bool waitFor(const std::function<bool()>& condition, double seconds) {
        return pumpUntil(
            [&] {
                // Waiting on the future keeps the captured locals alive until the closure has run.
                // The condition must not call onQueue, or io would wait for work queued behind
                // itself.
                std::promise<bool> done;
                io.async([&] { done.set_value(condition()); });
                return done.get_future().get();
            },
            seconds);
    }
    template <typename Body>
    auto onQueue(Body body) {
        // The result is handed over through the promise, so a lambda returning lastError() gives
        // the test its own copy. The void case is split off because a promise of void takes no
        // value. Calling this from io would block it for good.
        std::promise<decltype(body())> done;
        io.async([&] {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                done.set_value();
            } else {
                done.set_value(body());
            }
        });
        return done.get_future().get();
    }

    // The handles of the link's session, from Janus's admin API.
    std::optional<std::size_t> handleCount() {
        LoopbackHTTPClient client;
        client.timeoutSeconds = 2;
        client.origin = janusClientOrigin;
        // Asked anew each time, so after a redial the count is for the link's current session.
        const auto session = onQueue([&] { return link->sessionID(); });
        const json request = {{"janus", "list_handles"},
                              {"transaction", "admin"},
                              {"admin_secret", secrets.adminSecret},
                              {"session_id", session}};
        const auto response = client.post(
            "http://127.0.0.1:" + std::to_string(ports.admin) + "/admin/" + std::to_string(session),
            request.dump());
        if (!response)
            return std::nullopt;
        // Parsing without exceptions turns broken JSON into a value that is not an object. That,
        // or an error reply without handles, gives nullopt, which does not equal 0, so a failed
        // request cannot pass for an empty session.
        const auto body = json::parse(response->body, nullptr, false);
        if (!body.is_object() || !body.contains("handles"))
            return std::nullopt;
        return body["handles"].size();
    }

    // A publication through the link; its answer, or the error.
    std::expected<std::string, std::string> publish(const std::string& participant,
                                                    const std::string& track,
                                                    const std::string& identity) {
        std::promise<std::expected<std::string, std::string>> answered;
        io.async([&] {
            // The ICE name takes four characters after "TR_": TR_cameratrack1 gives "pubcame" and
            // TR_othercamera1 "pubothe". A track SID shorter than three characters would make
            // substr throw.
            link->publish(
                participant, track, identity, videoOffer("pub" + track.substr(3, 4)),
                [&](std::expected<std::string, std::string> answer) { answered.set_value(answer); },
                [] {});
        });
        auto future = answered.get_future();
        // A silent link becomes the error "no answer" after six seconds, which tells a hang apart
        // from an error the link itself reports.
        if (future.wait_for(std::chrono::seconds(6)) != std::future_status::ready)
            return std::unexpected(std::string("no answer"));
        return future.get();
    }
    std::expected<std::string, std::string> subscribe(const std::string& participant,
                                                      const std::string& track) {
        std::promise<std::expected<std::string, std::string>> offered;
        io.async([&] {
            link->subscribe(participant, track, [&](std::expected<std::string, std::string> offer) {
                offered.set_value(offer);
            });
        });
        auto future = offered.get_future();
        if (future.wait_for(std::chrono::seconds(6)) != std::future_status::ready)
            return std::unexpected(std::string("no offer"));
        return future.get();
    }

    testing::JanusTestServer server;
    // These references name the server's own fields, so a test that changes access.apiSecret
    // changes server.access. They have to be declared after server, which they bind to.
    const JanusPorts& ports = server.ports;
    const JanusSecrets& secrets = server.secrets;
    JanusAccess& access = server.access;
    std::shared_ptr<ServerProcessManager>& manager = server.manager;
    // Declared before link so that it is destroyed after it.
    IOQueue io{"test.janus.link"};
    std::shared_ptr<JanusMediaLink> link;
    // Plain ints suffice because the callbacks that raise them and the tests' reads both run on
    // io.
    int readyCount = 0;  // on io
    int lostCount = 0;   // on io
};

// The layer a subscriber gets: the widest no wider than it wants, else the lowest, counted from
// the lowest up whatever order the publisher announced its layers in.
TEST(SimulcastLayer, TheWidestNoWiderThanWantedElseTheLowest) {
    struct Case {
        std::vector<int> widths;
        int wanted;
        int layer;
    };
    // For widths 1280, 320, 640 and 960 wanted, the order from the lowest is 320, 640, 1280; the
    // widest that fits is 640, so layer 1. At 100 nothing fits and the lowest, 0, is taken, as it
    // is for an empty list.
    const std::vector<Case> cases = {
        {{320, 640, 1280}, 1920, 2},
        {{320, 640, 1280}, 1280, 2},
        {{320, 640, 1280}, 960, 1},
        {{320, 640, 1280}, 639, 0},
        {{320, 640, 1280}, 100, 0},
        {{1280, 320, 640}, 960, 1},
        {{640, 320}, 640, 1},
        {{640, 320}, 0, 0},
        {{1280}, 960, 0},
        {{}, 960, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulcastLayerFor(c.widths, c.wanted), c.layer)
            << ::testing::PrintToString(c.widths) << " for " << c.wanted;
    }
}

// Janus numbers an offer's layers from the last listed up: a browser lists its highest first
// (the top layers of 320, 640 and 1280), the phone SDK its lowest first.
TEST(SimulcastLayer, TheSubstreamIsCountedAsJanusCountsTheOffersLayers) {
    struct WidthCase {
        int wanted;
        int offerLayers;
        int substream;
    };
    // With two layers the offer holds 640 and 1280, so 960 wide gives 640, substream 0, where
    // three layers give 1. The rows with 0 and 5 layers expect the same results as three would
    // give.
    const std::vector<WidthCase> browser = {
        {1280, 3, 2}, {960, 3, 1}, {640, 3, 1},  {639, 3, 0}, {160, 3, 0},  {1920, 2, 1},
        {960, 2, 0},  {320, 2, 0}, {1920, 1, 0}, {960, 0, 1}, {1920, 5, 2},
    };
    for (const auto& c : browser) {
        EXPECT_EQ(JanusMediaLink::substreamForWidth(c.wanted, c.offerLayers), c.substream)
            << c.wanted << " wide of " << c.offerLayers;
    }
    struct LayerCase {
        int layer;
        int layers;
        int substream;
    };
    // The phone's last listed layer is its highest and counts as 0, so the number is layers − 1 −
    // layer: the lowest of three is 3 − 1 − 0 = 2.
    const std::vector<LayerCase> phone = {
        {0, 2, 1},
        {0, 3, 2},
    };
    for (const auto& c : phone) {
        EXPECT_EQ(JanusMediaLink::substreamForLayer(c.layer, c.layers), c.substream)
            << c.layer << " of " << c.layers;
    }
}

TEST_F(JanusMediaLinkTest, PublishesIntoTheVideoroomAndDetachesWhatALeaverHeld) {
    makeLink();
    ASSERT_TRUE(connectAndWait()) << onQueue([&] { return link->lastError(); });
    EXPECT_TRUE(onQueue([&] { return link->isReady(); }));
    // The baseline for the counts below: a ready link holds a session but no handles, so every
    // later handle belongs to a participant.
    EXPECT_EQ(handleCount(), 0u);

    const auto answer = publish("PA_camera", "TR_cameratrack1", "camera-1");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_NE(answer->find("a=recvonly"), std::string::npos) << *answer;
    EXPECT_NE(answer->find("VP8/90000"), std::string::npos);

    // The feed is in the room under its SID, with the token's identity as its display.
    EXPECT_EQ(server.feeds(),
              (std::vector<std::pair<std::string, std::string>>{{"TR_cameratrack1", "camera-1"}}));

    // Janus offers a feed to subscribers only once its media is up; before, the plugin's error
    // comes back, not a hang, and the subscriber's handle is let go.
    const auto early = subscribe("PA_receiver", "TR_cameratrack1");
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "media server: No such feed (TR_cameratrack1) (428)");
    ASSERT_TRUE(publish("PA_other", "TR_othercamera1", "camera-2"));
    // Two publishers remain; a handle left from the refused subscription would make three. This
    // polls with pumpUntil and not waitFor, because handleCount itself waits on io.
    EXPECT_TRUE(pumpUntil([&] { return handleCount() == 2u; }, 3));

    // Leaving hangs up and detaches every handle of the participant; unpublishing, the feed's.
    onQueue([&] { link->detachAll("PA_camera"); });
    // The handle left is camera-2's, which shows that detachAll touched its own participant only.
    EXPECT_TRUE(pumpUntil([&] { return handleCount() == 1u; }, 3));
    onQueue([&] { link->unpublish("TR_othercamera1"); });
    EXPECT_TRUE(pumpUntil([&] { return handleCount() == 0u; }, 3));
    // Letting go of handles must not look to the link like losing the server.
    EXPECT_EQ(onQueue([&] { return lostCount; }), 0);
}

TEST_F(JanusMediaLinkTest, WrongSecretNeverComesUpAndARequestMeanwhileIsRefused) {
    makeLink();
    access.apiSecret = "not-the-secret";
    link->connect(access);
    // Waits for the error, since with a wrong secret there is no ready to wait for.
    EXPECT_TRUE(waitFor([&] { return !link->lastError().empty(); }, 5));
    EXPECT_NE(onQueue([&] { return link->lastError(); }).find("Unauthorized"), std::string::npos)
        << onQueue([&] { return link->lastError(); });
    EXPECT_EQ(onQueue([&] { return readyCount; }), 0);
    const auto refused = publish("PA_camera", "TR_cameratrack1", "camera-1");
    ASSERT_FALSE(refused);
    // This text comes from the link itself. The helper's "no answer" would mean the request had
    // been left hanging.
    EXPECT_EQ(refused.error(), "media server unavailable");
    // The right access dials at once, whatever pause the redial had reached.
    access.apiSecret = secrets.apiSecret;
    // Works as a wait here because readyCount is still 0.
    ASSERT_TRUE(connectAndWait());
}

TEST_F(JanusMediaLinkTest, AnUnansweredKeepaliveLosesTheServerAndTheLinkRedials) {
    JanusMediaLink::Settings settings;
    // With these times an unanswered keepalive should show after about 0.2 + 0.5 = 0.7 seconds,
    // well inside the five seconds allowed below.
    settings.keepaliveInterval = 0.2;
    settings.transactionTimeout = 0.5;
    settings.redialMinimum = 0.1;
    settings.redialMaximum = 0.2;
    makeLink(settings);
    ASSERT_TRUE(connectAndWait());
    // SIGSTOP freezes the process but leaves its sockets open, so no closed connection gives the
    // loss away and the keepalive has to find it.
    const pid_t pid = manager->state().pid;
    ::kill(pid, SIGSTOP);
    // The checks between the two signals are EXPECT, so a failure still reaches the SIGCONT and
    // does not leave janus frozen.
    EXPECT_TRUE(waitFor([&] { return lostCount == 1; }, 5));
    EXPECT_EQ(onQueue([&] { return link->lastError(); }), "keepalive unanswered");
    EXPECT_FALSE(onQueue([&] { return link->isReady(); }));
    ::kill(pid, SIGCONT);
    // It comes back by itself once the server answers again.
    EXPECT_TRUE(waitFor([&] { return readyCount == 2; }, 5))
        << onQueue([&] { return link->lastError(); });
}

TEST_F(JanusMediaLinkTest, AKilledServerFailsWhatIsPendingAndTheRestartedOneIsJoined) {
    JanusMediaLink::Settings settings;
    settings.redialMinimum = 0.1;
    settings.redialMaximum = 0.2;
    makeLink(settings);
    ASSERT_TRUE(connectAndWait());
    ASSERT_TRUE(publish("PA_camera", "TR_cameratrack1", "camera-1"));
    // Kept to recognise the restart: running() alone could still be describing the killed process,
    // while a different pid cannot.
    const pid_t first = manager->state().pid;
    ::kill(first, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return lostCount == 1; }, 5));
    // The loss has been seen by now, so the request must come back as an error.
    EXPECT_FALSE(publish("PA_camera", "TR_cameratrack2", "camera-1"));
    // The manager restarts it; its onReady hands the access over again.
    ASSERT_TRUE(pumpUntil([&] { return running() && manager->state().pid != first; }, 15))
        << manager->diagnosticsSummary();
    link->connect(access);
    ASSERT_TRUE(waitFor([&] { return readyCount == 2; }, 5))
        << onQueue([&] { return link->lastError(); });
    // A ready link is not proof enough; a publication shows that the room can be used in the
    // restarted server.
    EXPECT_TRUE(publish("PA_camera", "TR_cameratrack3", "camera-1"));
}

TEST_F(JanusMediaLinkTest, TheFrontPublishesThroughJanusAndEndsEverySessionWhenItIsKilled) {
    // A link of the test's own, made without makeLink. The fixture's link stays null, and TearDown
    // skips stopping it.
    auto janus = std::make_shared<JanusMediaLink>();
    // Atomic because pumpUntil reads it directly, without the hop to a queue that readyCount gets.
    std::atomic<int> ups{0};
    janus->onReady = [&] { ups++; };
    // The front takes the link before it connects, so it is in place when the link first becomes
    // ready.
    testing::Front f(janus);
    janus->connect(access);
    ASSERT_TRUE(pumpUntil([&] { return ups == 1; }, 5));

    auto receiver = f.join(f.receiverToken());
    auto camera = f.join(f.guestToken("camera-1"));
    camera->sendJSON({{"type", "publish"},
                      {"rid", "p1"},
                      {"kind", "video"},
                      {"source", "camera"},
                      {"width", 1280},
                      {"height", 720},
                      {"simulcast", false},
                      {"sdp", videoOffer("frnt")}});
    const auto answer = camera->readType("publish-answer");
    ASSERT_TRUE(answer);
    // The answer carries the request's rid, which is how a client matches the two.
    EXPECT_EQ((*answer)["rid"], "p1");
    EXPECT_NE((*answer)["sdp"].get<std::string>().find("a=recvonly"), std::string::npos);

    const pid_t first = manager->state().pid;
    ::kill(first, SIGKILL);
    // The receiver published nothing, yet its session must end like the camera's. Each socket has
    // to deliver the leave first, then nothing more, then close with 1011, the WebSocket code for
    // a server error.
    for (auto* client : {receiver.get(), camera.get()}) {
        const auto leave = client->readType("leave");
        ASSERT_TRUE(leave);
        EXPECT_EQ((*leave)["reason"], "media-server-lost");
        // This read runs into the end of the socket, so the close code is there to be checked
        // next.
        EXPECT_FALSE(client->readJSON().has_value());
        EXPECT_EQ(client->lastClose, 1011);
    }
    testing::FrontTestClient again(f.port());
    // The first 12 characters are exactly "HTTP/1.1 503". The front still listens while its media
    // server is gone, and turns a joiner away before any WebSocket opens.
    EXPECT_EQ(again.upgrade("/rtc?access_token=" + f.receiverToken()).substr(0, 12),
              "HTTP/1.1 503");

    // Once the manager has janus back and hands the access over, joining works again.
    ASSERT_TRUE(pumpUntil([&] { return running() && manager->state().pid != first; }, 15));
    janus->connect(access);
    ASSERT_TRUE(pumpUntil([&] { return ups == 2; }, 5));
    // The returned client is dropped at once; the expectations inside join are the check.
    f.join(f.receiverToken());
}

}  // namespace
}  // namespace lumetra
