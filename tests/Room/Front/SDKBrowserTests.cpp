// The phone SDK's own client (the pinned package's UMD bundle) in headless Chromium with the fake
// camera, as the phone: it joins through the front, publishes into a real Janus, and the
// application's room client decodes its frames. Everything meets on the network host's address
// inside a network namespace of the test's own, as Janus offers no loopback candidates.
#include "Room/Front/SDKPeer.h"
#include "Room/FrontRoomClientTestSupport.h"
#include "Room/FrontTestHarness.h"
#include "Room/JanusTestServer.h"

#include "Pairing/RoomAccessToken.h"
#include "Room/Front/JanusMediaLink.h"
#include "Room/FrontRoomClient.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/PercentDecoded.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace lumetra {
namespace {

using testing::CountingRenderer;
using testing::RecordingDelegate;
using testing::Result;

constexpr const char* chromium = "/usr/bin/chromium";
constexpr const char* python = "/usr/bin/python3";

// Joins with the token of its fragment, reports to its own server what it sees, then runs the
// steps the test writes as step-N.txt beside it, one after another.
constexpr const char* page = R"(<!doctype html><html><body>
<script src="livekit-client.umd.js"></script><script>
const { Room, RoomEvent, ConnectionErrorReason } = LivekitClient;
LivekitClient.setLogLevel("info");
// The SDK's warnings and errors, with their context, go to the report.
LivekitClient.setLogExtension((level, message, context) => {
  if (level < 3) return;
  const text = JSON.stringify(context || {}, (key, value) =>
      value instanceof Error ? String(value) + " " + (value.stack || "") : value);
  report("log " + message + " " + text.slice(0, 600));
});
const params = new URLSearchParams(location.hash.slice(1));
const report = (text) => fetch("/report?" + encodeURIComponent(text)).catch(() => {});
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const nextStep = async (n) => {
  for (;;) {
    const answer = await fetch("/step-" + n + ".txt", { cache: "no-store" }).catch(() => null);
    if (answer && answer.ok) return (await answer.text()).trim();
    await pause(100);
  }
};
(async () => {
  const room = new Room({
    videoCaptureDefaults: { resolution: { width: 1280, height: 720, frameRate: 30 } } });
  room.on(RoomEvent.DataReceived, (payload, participant, kind, topic) => {
    report("data " + topic + " " + (participant ? participant.identity : "-") + " " +
           new TextDecoder().decode(payload));
  });
  room.on(RoomEvent.Disconnected, (reason) => report("disconnected " + reason));
  try {
    await room.connect(params.get("ws"), params.get("token"));
  } catch (error) {
    report("refused " + params.get("tag") + " " + ConnectionErrorReason[error.reason] + " " +
           error.message);
    return;
  }
  report("connected " + room.name + " " + room.localParticipant.identity + " " +
         room.localParticipant.sid + " " + [...room.remoteParticipants.keys()].sort().join(","));
  for (let n = 0; ; ++n) {
    const step = await nextStep(n);
    try {
      if (step === "camera-on") {
        const publication = await room.localParticipant.setCameraEnabled(true);
        report("camera-on " + publication.trackSid);
      } else if (step === "camera-off") {
        await room.localParticipant.setCameraEnabled(false);
        report("camera-off");
      } else if (step.startsWith("send ")) {
        const [, topic, text] = step.match(/^send (\S+) (.*)$/);
        await room.localParticipant.publishData(new TextEncoder().encode(text),
                                                { reliable: true, topic });
        report("sent " + topic);
      } else if (step === "disconnect") {
        await room.disconnect();
        report("done");
        return;
      }
    } catch (error) {
      report("error " + step + ": " + (error.message || error));
    }
  }
})();
</script></body></html>)";

class SDKBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SDK();
        for (const char* program : {chromium, python}) {
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed";
        }
        if (!testing::JanusTestServer::installed())
            GTEST_SKIP() << "janus is not installed";
        if (testing::underThreadSanitizer)
            GTEST_SKIP() << "media timings do not hold under the thread sanitizer";
        // Beside the other sanitized tests, the pages' encoders and this program's subscriber
        // starve together: a subscription can miss its connection's time even when asked
        // twice.
        if (testing::underAddressSanitizer)
            GTEST_SKIP() << "the browsers' media timings do not hold under the address sanitizer";
        ENTER_NETWORK_NAMESPACE();
        inside = true;
        const auto failure = janus.start();
        ASSERT_TRUE(failure.empty()) << failure;
        link = std::make_shared<JanusMediaLink>();
        link->onReady = [this] { linkUp = true; };
        front = std::make_unique<testing::Front>(link, true);
        link->connect(janus.access);
        ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 10));

        const auto unpacked =
            testing::runProgram("/usr/bin/tar", {"-xzf", testing::SDKPeer::clientPackage(), "-C",
                                        folder.path().string(), "--strip-components=2",
                                        "package/dist/livekit-client.umd.js"},
                                20);
        ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
        std::ofstream(folder / "phone.html") << page;
        pages = std::make_unique<testing::ChildProgram>(
            python,
            std::vector<std::string>{"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                     "--directory", folder.path().string()},
            folder.path());
        std::smatch serving;
        std::string announced;
        ASSERT_TRUE(janus.pumpUntil(
            [&] {
                announced = pages->output();
                return std::regex_search(announced, serving, std::regex("port ([0-9]+)")) ||
                       !pages->running();
            },
            10))
            << pages->errors();
        ASSERT_TRUE(pages->running()) << pages->errors();
        pagePort = serving[1].str();

        client = std::make_unique<FrontRoomClient>();
        client->setDelegate(delegate);
        Result result;
        client->connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                        front->receiverToken(), {}, result.completion());
        const auto outcome = result.get(10);
        ASSERT_TRUE(outcome && *outcome);
    }
    void TearDown() override {
        if (inside && HasFailure()) {
            std::cerr << "page:\n";
            for (const auto& line : reports())
                std::cerr << "  " << line << "\n";
            std::cerr << "receiver:\n";
            for (const auto& event : delegate->seen())
                std::cerr << "  " << event << "\n";
            std::cerr << "janus:\n" << janusLog() << "\nhandles:\n" << janus.handleReport() << "\n";
            // The page's console.
            for (const auto& browser : browsers) {
                std::cerr << "chromium:\n";
                std::istringstream lines(browser->errors());
                for (std::string line; std::getline(lines, line);) {
                    if (line.find("CONSOLE") != std::string::npos)
                        std::cerr << "  " << line.substr(0, 400) << "\n";
                }
            }
        }
        browsers.clear();
        renderers.clear();
        client.reset();
        front.reset();
        if (link)
            link->stop();
        link.reset();
        janus.stop();
    }

    std::string phoneToken(const std::string& identity, const std::string& room = "lumetra-room",
                           std::int64_t lifetime = 3600) {
        return front->token(identity, RoomAccessToken::phoneGrants(room), lifetime);
    }

    // A tab on the page with the token; the tag names its refusal.
    void openPage(const std::string& token, const std::string& tag = "-") {
        const auto profile = folder / ("profile-" + std::to_string(browsers.size()));
        const std::string url = "http://127.0.0.1:" + pagePort + "/phone.html#ws=ws://127.0.0.1:" +
                                std::to_string(front->port()) + "&token=" + token + "&tag=" + tag;
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            chromium,
            std::vector<std::string>{"--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--use-fake-device-for-media-stream=fps=30",
                                     "--use-fake-ui-for-media-stream", "--enable-logging=stderr",
                                     "--user-data-dir=" + profile.string(), url},
            folder.path() / "."));
    }

    // The next step for the page to take.
    void step(const std::string& text) {
        // Written aside and renamed: the page polls, and must never read a half-written step.
        const auto name = "step-" + std::to_string(steps++) + ".txt";
        std::ofstream(folder / (name + ".part")) << text;
        std::filesystem::rename(folder / (name + ".part"), folder / name);
    }

    // What the page reported, in order, from its server's request log.
    std::vector<std::string> reports() {
        std::vector<std::string> lines;
        const std::string log = pages->errors();
        const std::regex request("GET /report\\?(\\S+)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), request);
             it != std::sregex_iterator(); ++it)
            lines.push_back(testing::percentDecoded((*it)[1].str()));
        return lines;
    }
    // Waits for a report that begins with the text; the report.
    std::optional<std::string> awaitReport(const std::string& prefix, double seconds = 30) {
        std::optional<std::string> found;
        janus.pumpUntil(
            [&] {
                for (const auto& line : reports()) {
                    if (line.starts_with(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return found;
    }

    std::string janusLog() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(janus.dir / "Logs"))
            all += testing::readText(entry.path());
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }

    // A subscription whose renderer wants the size.
    std::shared_ptr<CountingRenderer> subscribe(const std::string& trackSid, VideoSize wanted) {
        Result subscribed;
        client->setSubscribed(trackSid, true, subscribed.completion());
        const auto outcome = subscribed.get(20);
        EXPECT_TRUE(outcome && *outcome)
            << (outcome ? outcome->error().description : std::string("no completion"));
        if (!outcome || !*outcome)
            return nullptr;
        auto track = delegate->track(trackSid);
        if (!track)
            return nullptr;
        auto renderer = std::make_shared<CountingRenderer>(wanted);
        track->addRenderer(renderer);
        renderers.push_back({track, renderer});
        return renderer;
    }

    void tell(const std::string& identity, const std::string& topic, const std::string& text,
              bool reliable) {
        Result sent;
        client->publishData(std::vector<std::uint8_t>(text.begin(), text.end()),
                            {topic, reliable, {identity}}, sent.completion());
        const auto outcome = sent.get();
        ASSERT_TRUE(outcome && *outcome);
    }

    bool inside = false;
    testing::JanusTestServer janus;
    std::atomic<bool> linkUp{false};
    std::shared_ptr<JanusMediaLink> link;
    std::unique_ptr<testing::Front> front;
    testing::TempDir folder;
    std::unique_ptr<testing::ChildProgram> pages;
    std::string pagePort;
    int steps = 0;
    std::vector<std::unique_ptr<testing::ChildProgram>> browsers;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<FrontRoomClient> client;
    std::vector<std::pair<std::shared_ptr<RemoteVideoTrack>, std::shared_ptr<CountingRenderer>>>
        renderers;
};

// Join after the fall-back to "/rtc", the camera decoded at the receiver, data both ways, mute
// and departure, in one page's life.
TEST_F(SDKBrowserTest, APhonesSDKJoinsPublishesItsCameraTalksMutesAndLeaves) {
    if (!inside)
        return;
    openPage(phoneToken("camera-3"));
    const auto connected = awaitReport("connected ");
    ASSERT_TRUE(connected);
    const std::regex joined("connected lumetra-room camera-3 (PA_[0-9A-Za-z]+) (.*)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*connected, parts, joined)) << *connected;
    EXPECT_EQ(parts[2].str(), "mac-receiver");
    EXPECT_TRUE(delegate->await("joined camera-3", 10));

    step("camera-on");
    const auto published = delegate->await("published camera-3 ", 30);
    ASSERT_TRUE(published);
    const auto track = published->substr(published->rfind(' ') + 1);
    EXPECT_TRUE(track.starts_with("TR_")) << track;
    const auto announced = awaitReport("camera-on ");
    ASSERT_TRUE(announced);
    EXPECT_EQ(*announced, "camera-on " + track);

    // The program's size: the phone's top layer, the camera's own 1280 × 720 (the SDK's layers
    // below it are 640 × 360 and 320 × 180 at 20 frames a second; on a busy machine the browser
    // may scale the top one down, never to the width of the next).
    auto renderer = subscribe(track, {1280, 720});
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->await(1, 20)) << "no frame decoded";
    EXPECT_TRUE(renderer->awaitWiderThan(640, 20))
        << renderer->width << "x" << renderer->height << " after " << renderer->count();
    // The rate over a few seconds, logged (about 30 on a quiet machine; less under load).
    const int before = renderer->count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(renderer->await(before + 60, 15));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "phone frames: " << (renderer->count() - before) / seconds << " per second, "
              << renderer->width << "x" << renderer->height << "\n";

    // Data both ways: the phone's control reaches the receiver stamped with its identity, the
    // receiver's stage state reaches the phone's DataReceived.
    step("send lumetra-control {\"action\":\"activate\"}");
    const auto control = delegate->await("data lumetra-control ", 15);
    ASSERT_TRUE(control);
    EXPECT_EQ(*control, "data lumetra-control camera-3 {\"action\":\"activate\"}");
    const std::string state = "{\"program\":\"camera-3\"}";
    std::optional<std::string> stage;
    for (int attempt = 0; attempt < 40 && !stage; ++attempt) {
        tell("camera-3", "lumetra-state", state, false);
        stage = awaitReport("data lumetra-state ", 0.5);
    }
    ASSERT_TRUE(stage);
    EXPECT_EQ(*stage, "data lumetra-state mac-receiver " + state);

    // Turning the camera off mutes it at the receiver, on again brings its frames back; leaving
    // is a departure.
    step("camera-off");
    EXPECT_TRUE(delegate->await("muted camera-3 on", 15));
    step("camera-on");
    EXPECT_TRUE(delegate->await("muted camera-3 off", 15));
    const int unmuted = renderer->count();
    EXPECT_TRUE(renderer->await(unmuted + 10, 15)) << "no frames after the unmute";
    step("disconnect");
    EXPECT_TRUE(delegate->await("left camera-3", 15));
    EXPECT_TRUE(awaitReport("done"));
    EXPECT_TRUE(janus.pumpUntil([&] { return janus.feeds().empty(); }, 10));
}

// The SDK reads the refusal from the validation after its fall-back and reports it as not
// allowed, with the front's reason.
TEST_F(SDKBrowserTest, ATokenForAnotherRoomOrExpiredIsRefusedAsNotAllowed) {
    if (!inside)
        return;
    struct Case {
        const char* tag;
        std::string token;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"other-room", phoneToken("camera-3", "other-room"), "token is for another room"},
        {"expired", phoneToken("camera-4", "lumetra-room", -60), "token expired"},
    };
    for (const auto& c : cases)
        openPage(c.token, c.tag);
    for (const auto& c : cases) {
        const auto refused = awaitReport(std::string("refused ") + c.tag + " ");
        ASSERT_TRUE(refused) << c.tag;
        EXPECT_EQ(*refused, std::string("refused ") + c.tag +
                                " NotAllowed could not establish signal connection: " + c.reason);
    }
    EXPECT_FALSE(delegate->await("joined ", 0.5));
}

}  // namespace
}  // namespace lumetra
