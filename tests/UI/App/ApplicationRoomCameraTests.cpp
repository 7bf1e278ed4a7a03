// The real executable under Xvfb with its own media server, inside a network namespace (the
// media server offers no loopback candidates): a test publisher joins the room with a camera
// token and its frames reach the application's receiver as a camera, also after the media
// server was killed and came back.
#include "MediaServer/ServerCredentials.h"
#include "Pairing/RoomAccessToken.h"
#include "RoomFront/FrontTestClient.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"
#include "TestSupport/WebRTCTestPublisher.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

using testing::underThreadSanitizer;

// One publishing camera: its session at the front and its sending peer.
struct PublishingCamera {
    std::unique_ptr<testing::FrontTestClient> session;
    std::unique_ptr<testing::WebRTCTestPublisher> publisher;

    Clock::time_point lastPing{};

    // Keeps the session alive (a ping every 2 s) and hands the media server's candidates on;
    // one message or the read's time limit.
    void serviceOnce() {
        ping();
        if (auto message = session->readJSON()) {
            if ((*message)["type"] == "trickle" && (*message)["candidate"].is_object()) {
                const auto& candidate = (*message)["candidate"];
                publisher->addCandidate(candidate.value("sdpMLineIndex", 0u),
                                        candidate.value("candidate", ""));
            }
        }
    }
    void ping() {
        if (Clock::now() - lastPing >= std::chrono::seconds(2)) {
            lastPing = Clock::now();
            session->sendJSON({{"type", "ping"}, {"ts", 0}});
        }
    }
};

class ApplicationRoomCamera : public testing::XvfbApplication {
protected:
    std::uint16_t httpPort = 0;
    std::uint16_t roomPort = 0;

    // Whether this run is the one inside the namespace, with the application launched.
    bool inside = false;

    void SetUp() override {
        requirePrograms({"Xvfb", "curl", "pgrep"});
        if (IsSkipped()) {
            return;
        }
        if (!fs::exists("/usr/bin/janus")) {
            GTEST_SKIP() << "janus is not installed";
        }
        if (underThreadSanitizer) {
            // Slowed down by the sanitizer, the application's subscriber sometimes misses the
            // receiver's 10 s limit for a subscription to come up.
            GTEST_SKIP() << "media timings do not hold under the thread sanitizer";
        }
        ENTER_NETWORK_NAMESPACE();
        launch();
        inside = !HasFatalFailure();
    }

    void expectCleanQuit() {
        ::kill(app, SIGTERM);
        int status = 0;
        if (!testing::waitFor(15, [&] { return ::waitpid(app, &status, WNOHANG) == app; })) {
            ADD_FAILURE() << "the application did not quit within 15 s of SIGTERM\n"
                          << testing::readText(events()) << "\n"
                          << testing::readText(output()) << testing::threadStacks(app);
            return;
        }
        app = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::readText(output());
    }

    fs::path events() const { return dataFolder() / "Logs" / "lumetra-events.log"; }
    fs::path dump() const { return dataFolder() / "Diagnostics" / "dev-diagnostics.txt"; }
    fs::path output() const { return folder / "output.txt"; }
    std::string controlGet(const std::string& path) const {
        return testing::shellOutput(
            "curl -s --max-time 2 http://127.0.0.1:" + std::to_string(httpPort) + path);
    }

    // The application with the front on a port of the test's and its report written every
    // 10 s; waits until the receiver joined the room.
    void launch() {
        const auto display = startXvfb();
        ASSERT_TRUE(display.has_value()) << "Xvfb did not report a display";
        httpPort = testing::freeLoopbackPort(SOCK_STREAM);
        roomPort = testing::freeLoopbackPort(SOCK_STREAM);
        ASSERT_TRUE(httpPort != 0 && roomPort != 0);
        auto environment =
            testing::withoutOutsideServer(applicationEnvironment(*display, httpPort));
        std::erase(environment, std::string("LUMETRA_ROOM_PORT=0"));
        environment.push_back("LUMETRA_ROOM_PORT=" + std::to_string(roomPort));
        environment.push_back("LUMETRA_DEV_DIAGNOSTICS_DUMP=1");
        app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, output().string());
        ASSERT_GT(app, 0);
        ASSERT_TRUE(testing::waitFor(60, [&] { return joinsOfTheReceiver() >= 1; }))
            << testing::readText(events()) << "\n"
            << testing::readText(output()) << testing::threadStacks(app);
    }

    int joinsOfTheReceiver() const {
        const std::string log = testing::readText(events());
        int count = 0;
        for (auto at = log.find("room joined: mac-receiver"); at != std::string::npos;
             at = log.find("room joined: mac-receiver", at + 1)) {
            ++count;
        }
        return count;
    }

    // A session of the identity under the application's own credentials, publishing the
    // test picture at the size; none when the front does not take it (yet).
    std::optional<PublishingCamera> publish(const std::string& identity, int width = 320,
                                            int height = 240) {
        const auto credentials =
            json::parse(testing::readText(dataFolder() / "livekit-credentials.json"))
                .get<ServerCredentials>();
        const std::string token = RoomAccessToken::sign(
            credentials, {identity, RoomAccessToken::issuedAtOf(std::chrono::system_clock::now()),
                          900, RoomAccessToken::guestGrants("lumetra-room")});
        PublishingCamera camera;
        camera.session = std::make_unique<testing::FrontTestClient>(roomPort);
        if (!camera.session->connected() ||
            !camera.session->upgrade("/rtc?access_token=" + token).starts_with("HTTP/1.1 101") ||
            !camera.session->readType("join")) {
            return std::nullopt;
        }
        camera.publisher = std::make_unique<testing::WebRTCTestPublisher>(width, height);
        // Beside other applications under test the encoder can be slow to start.
        const std::string offer = camera.publisher->gatheredOffer(20);
        EXPECT_FALSE(offer.empty());
        camera.session->sendJSON({{"type", "publish"},
                                  {"rid", "p"},
                                  {"kind", "video"},
                                  {"source", "camera"},
                                  {"width", width},
                                  {"height", height},
                                  {"simulcast", false},
                                  {"sdp", offer}});
        // The media server answers in its own time (one read gives up after 2 s).
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(15)) {
            camera.ping();
            const auto message = camera.session->readJSON();
            if (message && (*message)["type"] == "publish-answer") {
                camera.publisher->setAnswer((*message)["sdp"].get<std::string>());
                return camera;
            }
            if (message && (*message)["type"] == "error") {
                ADD_FAILURE() << "publish refused: " << message->dump();
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The camera's line in the report's stream health and its app fps; none before a line
    // with a figure.
    std::optional<std::pair<std::string, double>> reportedHealth(
        const std::string& identity) const {
        const std::string text = testing::readText(dump());
        const std::regex line(identity + ": [^\\n]*decoded/app/coalesced fps [^/]+/([0-9.]+)/");
        std::smatch match;
        if (!std::regex_search(text, match, line)) {
            return std::nullopt;
        }
        return std::pair(match[0].str(), std::stod(match[1].str()));
    }

    // Services the camera until the report shows its frames arriving at the size (within
    // 40 s); the line.
    std::optional<std::string> awaitFrames(PublishingCamera& camera, const std::string& identity,
                                           const std::string& size) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(40)) {
            camera.serviceOnce();
            if (const auto health = reportedHealth(identity);
                health && health->second > 0 && health->first.find(size) != std::string::npos) {
                return health->first;
            }
        }
        return std::nullopt;
    }

    // The cameras of the control server's discovery reply.
    json discoveredCamera(const std::string& identity) const {
        const auto discover = json::parse(controlGet("/discover"), nullptr, false);
        if (!discover.is_object()) {
            return nullptr;
        }
        for (const auto& camera : discover["cameras"]) {
            if (camera["id"] == identity) {
                return camera;
            }
        }
        return nullptr;
    }
};

TEST_F(ApplicationRoomCamera, APublishersFramesReachTheReceiverAsACamera) {
    if (!inside) {
        return;
    }
    auto camera = publish("camera-1");
    ASSERT_TRUE(camera) << testing::readText(events());

    // The publisher's pictures, at its size, delivered by the camera's sink.
    const auto health = awaitFrames(*camera, "camera-1", "320x240");
    const std::string log = testing::readText(events());
    ASSERT_TRUE(health) << testing::readText(dump()) << "\n" << log;
    EXPECT_NE(log.find("participant joined: camera-1"), std::string::npos) << log;
    // The report names the port the receiver dials, the front's.
    EXPECT_NE(testing::readText(dump()).find(
                  "Local dial: ws://127.0.0.1:" + std::to_string(roomPort) + "\n"),
              std::string::npos)
        << testing::readText(dump());
    // A camera of the show, as the control server lists it.
    const auto listed = discoveredCamera("camera-1");
    ASSERT_TRUE(listed.is_object()) << controlGet("/discover").substr(0, 600);
    EXPECT_EQ(listed["online"], true);
    // The performance snapshot shows the camera's frames and the running media server.
    json perf;
    const bool received = testing::waitFor(10, [&] {
        camera->serviceOnce();
        perf = json::parse(controlGet("/perf"), nullptr, false);
        return perf.is_object() && perf["cameraReceiveFPS"].value("camera-1", 0.0) > 0;
    });
    EXPECT_TRUE(received) << perf.dump();
    EXPECT_EQ(perf.value("serverState", ""), "running") << perf.dump();
    EXPECT_EQ(perf.value("camerasConnected", 0), 2) << "the demo camera and camera-1";
    EXPECT_EQ(perf.value("camerasShown", 0), 1) << perf.dump();

    expectCleanQuit();
}

TEST_F(ApplicationRoomCamera, AfterTheMediaServerIsKilledTheCameraComesBack) {
    if (!inside) {
        return;
    }
    auto camera = publish("camera-1");
    ASSERT_TRUE(camera) << testing::readText(events());
    ASSERT_TRUE(awaitFrames(*camera, "camera-1", "320x240")) << testing::readText(dump());

    const std::string janus = testing::shellOutput("pgrep -P " + std::to_string(app) + " -x janus");
    ASSERT_FALSE(janus.empty()) << "no janus under the application";
    ASSERT_EQ(::kill(std::stoi(janus), SIGKILL), 0);
    // The front ends the camera's session; the receiver sees the room go. (The application
    // learns of the loss in its own time: under load more than one read's two seconds.)
    camera->session->setReadTimeout(20);
    const auto leave = camera->session->readType("leave");
    ASSERT_TRUE(leave);
    EXPECT_EQ((*leave)["reason"], "media-server-lost");
    camera.reset();
    ASSERT_TRUE(testing::waitFor(10, [&] {
        return testing::readText(events()).find("room state: disconnected") != std::string::npos;
    })) << testing::readText(events());
    // The supervised server comes back, the receiver dials again and the camera, redialling
    // as a page does, is received again: at a new size, so that the report's line is the new
    // track's.
    ASSERT_TRUE(testing::waitFor(30, [&] { return joinsOfTheReceiver() >= 2; }))
        << testing::readText(events());
    std::optional<PublishingCamera> again;
    ASSERT_TRUE(testing::waitFor(15, [&] {
        again = publish("camera-1", 352, 288);
        return again.has_value();
    })) << testing::readText(events());
    EXPECT_TRUE(awaitFrames(*again, "camera-1", "352x288")) << testing::readText(dump()) << "\n"
                                                            << testing::readText(events());
    // The demo camera stayed on program throughout.
    const auto state = json::parse(controlGet("/state"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("activeCamera", ""), "demo-source") << state.dump().substr(0, 400);

    expectCleanQuit();
}

TEST_F(ApplicationRoomCamera, AMixOnProgramComesBackAfterTheMediaServerIsKilled) {
    if (!inside) {
        return;
    }
    const std::vector<std::string> identities{"camera-1", "camera-2"};
    std::vector<PublishingCamera> cameras;
    for (const auto& identity : identities) {
        auto camera = publish(identity);
        ASSERT_TRUE(camera) << identity << "\n" << testing::readText(events());
        cameras.push_back(std::move(*camera));
    }
    // Services every camera until /perf satisfies the condition (within the seconds).
    json perf;
    const auto serviceUntil = [&](double seconds, const std::function<bool(const json&)>& ok) {
        return testing::waitFor(seconds, [&] {
            for (auto& camera : cameras) {
                camera.session->setReadTimeout(1);
                camera.serviceOnce();
            }
            perf = json::parse(controlGet("/perf"), nullptr, false);
            return perf.is_object() && ok(perf);
        });
    };
    const auto bothDeliver = [&](const json& p) {
        return p["cameraReceiveFPS"].value("camera-1", 0.0) > 0 &&
               p["cameraReceiveFPS"].value("camera-2", 0.0) > 0;
    };
    ASSERT_TRUE(serviceUntil(40, bothDeliver)) << perf.dump() << testing::readText(events());
    const std::string mix =
        R"({"sv":1,"id":"m","type":"camera.mix.set","identities":["camera-1","camera-2"]})";
    const std::string answer = testing::shellOutput(
        "curl -s --max-time 2 -X POST --data-binary '" + mix + "' http://127.0.0.1:" +
        std::to_string(httpPort) + "/command");
    ASSERT_NE(answer.find("ack"), std::string::npos) << answer;
    const auto mixed = [&](const json& p) { return p.value("camerasShown", 0) == 2; };
    ASSERT_TRUE(serviceUntil(10, mixed)) << perf.dump();

    const std::string janus = testing::shellOutput("pgrep -P " + std::to_string(app) + " -x janus");
    ASSERT_FALSE(janus.empty()) << "no janus under the application";
    ASSERT_EQ(::kill(std::stoi(janus), SIGKILL), 0);
    for (auto& camera : cameras) {
        camera.session->setReadTimeout(20);
        ASSERT_TRUE(camera.session->readType("leave"));
    }
    cameras.clear();
    ASSERT_TRUE(testing::waitFor(30, [&] { return joinsOfTheReceiver() >= 2; }))
        << testing::readText(events());
    // The pages come back one after the other, as pages redialling do.
    for (const auto& identity : identities) {
        std::optional<PublishingCamera> again;
        ASSERT_TRUE(testing::waitFor(15, [&] {
            again = publish(identity, 352, 288);
            return again.has_value();
        })) << identity << "\n" << testing::readText(events());
        cameras.push_back(std::move(*again));
    }
    EXPECT_TRUE(serviceUntil(40, [&](const json& p) { return bothDeliver(p) && mixed(p); }))
        << perf.dump() << "\n" << testing::readText(events());
    const auto state = json::parse(controlGet("/state"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("activeCamera", ""), "camera-1") << state.dump().substr(0, 400);

    expectCleanQuit();
}

}  // namespace
}  // namespace lumetra
