// The real executable under Xvfb with its own media server, inside a network namespace (the
// media server offers no loopback candidates): a test publisher joins the room with a camera
// token and its frames reach the application's receiver as a camera.
#include "Pairing/RoomAccessToken.h"
#include "Room/FrontTestClient.h"
#include "Room/ServerCredentials.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/WebRTCTestPublisher.h"
#include "TestSupport/XvfbApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::shellOutput;
using testing::waitFor;

// Watches the application from outside, through the files it writes: its event log, its
// diagnostics report and its captured output.
class ApplicationRoomCamera : public testing::XvfbApplication {
protected:
    void SetUp() override {
        requirePrograms({"Xvfb", "curl"});
        // A skip raised inside a called function returns only from that function, so SetUp has to
        // stop by itself.
        if (IsSkipped()) {
            return;
        }
        if (!fs::exists("/usr/bin/janus")) {
            GTEST_SKIP() << "janus is not installed";
        }
    }

    fs::path events() const { return dataFolder() / "Logs" / "lumetra-events.log"; }
    fs::path dump() const { return dataFolder() / "Diagnostics" / "dev-diagnostics.txt"; }
    fs::path output() const { return folder / "output.txt"; }

    // The camera's line in the report's stream health and its app fps; none before a line
    // with a figure.
    std::optional<std::pair<std::string, double>> reportedHealth(
        const std::string& identity) const {
        const std::string text = testing::readText(dump());
        // Skips the decoded figure and captures the app one: "fps 30.0/29.5/0.5" gives 29.5. A
        // placeholder that is not a number does not match. The identity goes into the pattern
        // unescaped, which suits "camera-1" because it has no character special to a regex.
        const std::regex line(identity + ": [^\n]*decoded/app/coalesced fps [^/]+/([0-9.]+)/");
        std::smatch match;
        if (!std::regex_search(text, match, line)) {
            return std::nullopt;
        }
        // Both values are copied out here, because the match only points into the local text.
        return std::pair(match[0].str(), std::stod(match[1].str()));
    }
};

TEST_F(ApplicationRoomCamera, APublishersFramesReachTheReceiverAsACamera) {
    // Entered before the ports are picked and the processes started, so that they all share one
    // network.
    ENTER_NETWORK_NAMESPACE();
    const auto display = startXvfb();
    ASSERT_TRUE(display.has_value()) << "Xvfb did not report a display";
    const std::uint16_t httpPort = testing::freeLoopbackPort(SOCK_STREAM);
    const std::uint16_t roomPort = testing::freeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(httpPort != 0 && roomPort != 0);

    auto environment =
        testing::withoutOutsideServer(applicationEnvironment(*display, httpPort));
    // The exact entry with port 0 is taken out first, so the variable does not stand in the
    // environment twice with two values.
    std::erase(environment, std::string("LUMETRA_ROOM_PORT=0"));
    environment.push_back("LUMETRA_ROOM_PORT=" + std::to_string(roomPort));
    environment.push_back("LUMETRA_DEV_DIAGNOSTICS_DUMP=1");
    app = testing::spawnProcess(LUMETRA_EXECUTABLE, {}, environment, output().string());
    ASSERT_GT(app, 0);
    // The credentials file is read only after this line has appeared in the event log, when the
    // application's own receiver is in the room.
    ASSERT_TRUE(waitFor(60, [&] {
        return testing::readText(events()).find("room joined: mac-receiver") != std::string::npos;
    })) << testing::readText(events()) << "\n"
        << testing::readText(output()) << testing::threadStacks(app);

    // A camera token under the application's own credentials.
    const auto credentials =
        json::parse(testing::readText(dataFolder() / "livekit-credentials.json"))
            .get<ServerCredentials>();
    // The identity "camera-1" ties the test together: the health report, the event log and the
    // control server's list are all searched for it below.
    const std::string token = RoomAccessToken::sign(
        credentials, {"camera-1", RoomAccessToken::issuedAtOf(std::chrono::system_clock::now()),
                      900, RoomAccessToken::guestGrants("lumetra-room")});
    testing::FrontTestClient camera(roomPort);
    ASSERT_TRUE(camera.connected());
    const auto head = camera.upgrade("/rtc?access_token=" + token);
    ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
    // The join message is awaited before anything is published, so a refused session fails here
    // and not later as a missing answer.
    ASSERT_TRUE(camera.readType("join"));

    // The same size is announced in the publish message and looked for in the health report at the
    // end.
    testing::WebRTCTestPublisher publisher(320, 240);
    // The test sends no candidates of the publisher separately, so the offer has to carry them.
    const std::string offer = publisher.gatheredOffer();
    ASSERT_FALSE(offer.empty());
    camera.sendJSON({{"type", "publish"},
                     {"rid", "p"},
                     {"kind", "video"},
                     {"source", "camera"},
                     {"width", 320},
                     {"height", 240},
                     {"simulcast", false},
                     {"sdp", offer}});
    const auto answer = camera.readType("publish-answer");
    ASSERT_TRUE(answer) << testing::readText(events());
    // Set before the loop hands over any candidate, since WebRTC takes remote candidates only once
    // there is a remote description.
    publisher.setAnswer((*answer)["sdp"].get<std::string>());

    // The session kept alive and the media server's candidates handed on while the camera
    // comes up; the report is rewritten every 10 s.
    const auto start = std::chrono::steady_clock::now();
    // Declared outside the loop because the checks after it use the last reading. With a report
    // every 10 s, the 40 s limit leaves room for about four.
    std::optional<std::pair<std::string, double>> health;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        camera.sendJSON({{"type", "ping"}, {"ts", 0}});
        if (auto message = camera.readJSON()) {
            // Only an object is handed on; a trickle message whose candidate is something else,
            // such as null, is passed over.
            if ((*message)["type"] == "trickle" && (*message)["candidate"].is_object()) {
                const auto& candidate = (*message)["candidate"];
                publisher.addCandidate(candidate.value("sdpMLineIndex", 0u),
                                       candidate.value("candidate", ""));
            }
        }
        health = reportedHealth("camera-1");
        // A line with 0 fps does not end the wait: the camera is then reported, but no frame has
        // been counted for the app yet.
        if (health && health->second > 0) {
            break;
        }
    }
    // Read once after the loop, so that the failure messages and the participant check look at the
    // same text.
    const std::string log = testing::readText(events());
    // The publisher's pictures, at its size, delivered by the camera's sink.
    ASSERT_TRUE(health && health->second > 0) << testing::readText(dump()) << "\n" << log;
    // The matched text runs from the identity to the slash after the app figure, so the size has
    // to stand before the fps figures.
    EXPECT_NE(health->first.find("320x240"), std::string::npos) << health->first;
    EXPECT_NE(log.find("participant joined: camera-1"), std::string::npos) << log;
    // A camera of the show, as the control server lists it.
    const auto discover = json::parse(shellOutput("curl -s --max-time 2 http://127.0.0.1:" +
                                                  std::to_string(httpPort) + "/discover"),
                                      nullptr, false);
    // Parsing was told not to throw, so an empty or broken reply becomes a discarded value and
    // fails here as an ordinary assertion.
    ASSERT_TRUE(discover.is_object());
    const auto& cameras = discover["cameras"];
    const auto listed = std::find_if(cameras.begin(), cameras.end(),
                                     [](const json& entry) { return entry["id"] == "camera-1"; });
    ASSERT_NE(listed, cameras.end()) << cameras.dump();
    EXPECT_EQ((*listed)["online"], true);

    // The camera's session and publisher are still in scope, so the application is asked to stop
    // without the test having closed them first.
    const auto status = terminateApplication();
    ASSERT_TRUE(status);
    // WIFEXITED rules out death by a signal; only then does the exit status mean anything.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << testing::readText(output());
}

}  // namespace
}  // namespace lumetra
