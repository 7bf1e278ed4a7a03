// A browser's camera through the front into a real Janus, decoded by the application's room
// client. Headless Chromium with its fake camera loads a page built on lumetra-room.js; Janus
// offers no loopback candidates, so every peer meets on the network host's address inside a
// network namespace of the test's own.
#include "Pairing/RoomAccessToken.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Room/FrontRoomClient.h"
#include "Room/FrontRoomClientTestSupport.h"
#include "Room/FrontTestHarness.h"
#include "Room/JanusTestServer.h"
#include "Room/LiveKitReceiver.h"
#include "Room/RoomServiceClient.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/RoomReceiverFixture.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>

namespace lumetra {
namespace {

using testing::CountingRenderer;
using testing::json;
using testing::RecordingDelegate;
using testing::Result;

constexpr const char* chromium = "/usr/bin/chromium";
constexpr const char* curl = "/usr/bin/curl";
constexpr const char* python = "/usr/bin/python3";

// Publishes the fake camera at 1280 × 720 and reports to its own server what happened. Data
// from the receiver drives it: "republish" publishes anew, "leave-page" navigates away.
constexpr const char* page = R"(<!doctype html><html><body>
<script src="lumetra-room.js"></script><script>
const params = new URLSearchParams(location.hash.slice(1));
const report = (text) => fetch("/report?" + encodeURIComponent(text)).catch(() => {});
(async () => {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: false, video: { width: { ideal: 1280 }, height: { ideal: 720 } } });
    const track = stream.getVideoTracks()[0];
    const room = new LumetraRoom({ wsUrl: params.get("ws"), token: params.get("token") });
    const options = { codec: params.get("codec") || undefined };
    let published = "";
    const announce = () => {
      const sender = room.publications.get(published).pc.getSenders()[0];
      const codecs = sender.getParameters().codecs || [];
      report("published " + published + " " + (codecs.length ? codecs[0].mimeType : "?"));
    };
    room.addEventListener("disconnected", (event) => report("disconnected " + event.detail.reason));
    room.addEventListener("data", async (event) => {
      if (event.detail.payload === "leave-page") location.replace("about:blank");
      if (event.detail.payload === "republish") {
        room.unpublish(published);
        published = await room.publish(track, options);
        announce();
      }
    });
    await room.connect();
    published = await room.publish(track, options);
    announce();
  } catch (error) {
    report("error " + (error.message || error));
  }
})();
</script></body></html>)";

class BrowserCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {chromium, curl, python}) {
            if (!std::filesystem::exists(program))
                GTEST_SKIP() << program << " is not installed";
        }
        if (!testing::JanusTestServer::installed())
            GTEST_SKIP() << "janus is not installed";
        if (testing::underThreadSanitizer)
            GTEST_SKIP() << "media timings do not hold under the thread sanitizer";
        ENTER_NETWORK_NAMESPACE();
        inside = true;
        const auto failure = janus.start();
        ASSERT_TRUE(failure.empty()) << failure;
        link = std::make_shared<JanusMediaLink>();
        link->onReady = [this] { linkUp = true; };
        front = std::make_unique<testing::Front>(link);
        link->connect(janus.access);
        ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 5));

        std::filesystem::copy_file(std::filesystem::path(LUMETRA_WEBCAM_PAGE_DIR) / "lumetra-room.js",
                                   folder / "lumetra-room.js");
        std::ofstream(folder / "camera.html") << page;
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

        ASSERT_TRUE(connectReceiver());
    }
    void TearDown() override {
        if (inside && HasFailure())
            std::cerr << "janus:\n" << janusLog() << "\nhandles:\n" << janus.handleReport() << "\n";
        browsers.clear();
        client.reset();
        front.reset();
        if (link)
            link->stop();
        link.reset();
        janus.stop();
    }

    bool connectReceiver() {
        client = std::make_unique<FrontRoomClient>();
        client->setDelegate(delegate);
        Result result;
        client->connect("ws://127.0.0.1:" + std::to_string(front->port()) + "/rtc",
                        front->receiverToken(), {}, result.completion());
        const auto outcome = result.get(10);
        return outcome && *outcome;
    }

    // A browser tab on the page as camera-N; the codec it prefers, if any.
    void openPage(const std::string& identity, const std::string& codec = "") {
        const auto profile = folder / ("profile-" + identity);
        std::string url = "http://127.0.0.1:" + pagePort + "/camera.html#ws=ws://127.0.0.1:" +
                          std::to_string(front->port()) +
                          "&token=" + front->guestToken(identity);
        if (!codec.empty())
            url += "&codec=" + codec;
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            chromium,
            std::vector<std::string>{"--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--use-fake-device-for-media-stream",
                                     "--use-fake-ui-for-media-stream",
                                     "--user-data-dir=" + profile.string(), url},
            folder.path() / "."));
    }

    // What the pages reported, from their server's request log.
    std::string reports() { return pages->errors(); }
    // The end of what janus wrote.
    std::string janusLog() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(janus.dir / "Logs"))
            all += testing::readText(entry.path());
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    }
    std::string browserErrors() {
        std::string all;
        for (const auto& browser : browsers)
            all += browser->errors().substr(0, 600);
        return all;
    }

    // Waits for a publication of the identity; its SID.
    std::string awaitPublication(const std::string& identity, double seconds = 15) {
        const auto event = delegate->await("published " + identity + " ", seconds);
        if (!event)
            return {};
        return event->substr(event->rfind(' ') + 1);
    }

    std::shared_ptr<CountingRenderer> subscribe(const std::string& trackSid) {
        Result subscribed;
        client->setSubscribed(trackSid, true, subscribed.completion());
        const auto outcome = subscribed.get(15);
        EXPECT_TRUE(outcome && *outcome)
            << (outcome ? outcome->error().description : std::string("no completion"));
        if (!outcome || !*outcome)
            return nullptr;
        auto track = delegate->track(trackSid);
        if (!track)
            return nullptr;
        auto renderer = std::make_shared<CountingRenderer>();
        track->addRenderer(renderer);
        renderers.push_back({track, renderer});
        return renderer;
    }

    // A room service call with curl and the 60 s admin token: the status and the body.
    std::pair<std::string, json> twirp(const std::string& method, const json& body) {
        const auto token =
            RoomAccessToken::adminToken(testing::kCredentials, "lumetra-room", front->wallNow);
        const auto result = testing::runProgram(
            curl,
            {"-s", "--max-time", "5", "-w", "\n%{http_code}", "-X", "POST", "-H",
             "Content-Type: application/json", "-H", "Authorization: Bearer " + token, "-d",
             body.dump(),
             "http://127.0.0.1:" + std::to_string(front->port()) +
                 "/twirp/livekit.RoomService/" + method},
            10);
        const auto newline = result.output.rfind('\n');
        if (result.status != 0 || newline == std::string::npos)
            return {"curl failed: " + result.errors, json()};
        return {result.output.substr(newline + 1),
                json::parse(result.output.substr(0, newline), nullptr, false)};
    }

    void tell(const std::string& identity, const std::string& text) {
        Result sent;
        client->publishData(std::vector<std::uint8_t>(text.begin(), text.end()),
                            {"lumetra-test", true, {identity}}, sent.completion());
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
    std::vector<std::unique_ptr<testing::ChildProgram>> browsers;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<FrontRoomClient> client;
    std::vector<std::pair<std::shared_ptr<RemoteVideoTrack>, std::shared_ptr<CountingRenderer>>>
        renderers;
};

TEST_F(BrowserCameraTest, APagesCameraIsDecodedThroughTheFrontAndJanus) {
    if (!inside)
        return;
    openPage("camera-21");
    const std::string track = awaitPublication("camera-21");
    ASSERT_FALSE(track.empty()) << reports() << janusLog();
    EXPECT_EQ(janus.feeds(), (std::vector<std::pair<std::string, std::string>>{
                                {track, "camera-21"}}));

    auto renderer = subscribe(track);
    ASSERT_TRUE(renderer);
    // The page's size, and frames keep coming at it.
    ASSERT_TRUE(renderer->awaitSize(1280, 720, 15))
        << renderer->width << "x" << renderer->height << " after " << renderer->count()
        << " frames\n"
        << reports() << janusLog();
    const int frames = renderer->count();
    EXPECT_TRUE(renderer->await(frames + 20, 5));

    // A new publication of the same page has a new SID, and its frames come too.
    tell("camera-21", "republish");
    EXPECT_TRUE(delegate->await("unpublished camera-21 " + track, 10));
    const std::string again = awaitPublication("camera-21");
    ASSERT_FALSE(again.empty()) << reports();
    EXPECT_NE(again, track);
    auto second = subscribe(again);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->await(5, 15)) << reports();

    // Leaving the page is a departure at once, not a dropped socket kept for a resume.
    tell("camera-21", "leave-page");
    EXPECT_TRUE(delegate->await("left camera-21", 3)) << reports();
    EXPECT_TRUE(janus.pumpUntil([&] { return janus.feeds().empty(); }, 5));
}

TEST_F(BrowserCameraTest, TwoPagesAtOnceOneOfThemOnH264) {
    if (!inside)
        return;
    openPage("camera-21");
    const std::string first = awaitPublication("camera-21");
    ASSERT_FALSE(first.empty()) << reports() << browserErrors();
    openPage("camera-22", "video/H264");
    const std::string second = awaitPublication("camera-22");
    ASSERT_FALSE(second.empty()) << reports() << browserErrors();
    auto vp8 = subscribe(first);
    auto h264 = subscribe(second);
    ASSERT_TRUE(vp8 && h264);
    EXPECT_TRUE(vp8->awaitSize(1280, 720, 15)) << reports();
    EXPECT_TRUE(h264->awaitSize(1280, 720, 15)) << reports();
    EXPECT_NE(reports().find("published%20" + second + "%20video%2FH264"), std::string::npos)
        << reports();
    EXPECT_TRUE(vp8->await(vp8->count() + 20, 5));
    EXPECT_TRUE(h264->await(h264->count() + 20, 5));
}

// Janus killed ends every session with the reason and refuses joins; once the manager has it
// back, the room works again.
TEST_F(BrowserCameraTest, AKilledJanusEndsEverySessionAndTheRoomWorksOnceItIsBack) {
    if (!inside)
        return;
    openPage("camera-24");
    const std::string track = awaitPublication("camera-24");
    ASSERT_FALSE(track.empty()) << reports() << browserErrors();
    auto renderer = subscribe(track);
    ASSERT_TRUE(renderer && renderer->await(5, 15)) << reports();

    const pid_t first = janus.manager->state().pid;
    linkUp = false;
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_TRUE(delegate->await("state connected>disconnected", 5));
    EXPECT_TRUE(janus.pumpUntil(
        [&] { return reports().find("disconnected%20media-server-lost") != std::string::npos; },
        5))
        << reports();
    testing::FrontTestClient refused(front->port());
    EXPECT_EQ(refused.upgrade("/rtc?access_token=" + front->receiverToken()).substr(0, 12),
              "HTTP/1.1 503");

    ASSERT_TRUE(janus.pumpUntil(
        [&] { return janus.running() && janus.manager->state().pid != first; }, 15));
    link->connect(janus.access);
    ASSERT_TRUE(janus.pumpUntil([&] { return linkUp.load(); }, 5));
    ASSERT_TRUE(connectReceiver());
    openPage("camera-25");
    const std::string again = awaitPublication("camera-25");
    ASSERT_FALSE(again.empty()) << reports() << browserErrors();
    auto second = subscribe(again);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->await(5, 15)) << reports();
}

// The room service as an administrator sees it: curl, then the application's own client.
TEST_F(BrowserCameraTest, TheRoomServiceListsThePageAndRemovesIt) {
    if (!inside)
        return;
    openPage("camera-23");
    const std::string track = awaitPublication("camera-23");
    ASSERT_FALSE(track.empty()) << reports() << browserErrors();

    const auto [listedStatus, listed] = twirp("ListParticipants", {{"room", "lumetra-room"}});
    ASSERT_EQ(listedStatus, "200") << listed;
    std::map<std::string, json> participants;
    for (const auto& participant : listed.value("participants", json::array()))
        participants[participant.value("identity", "")] = participant;
    ASSERT_EQ(participants.size(), 2u) << listed;
    ASSERT_TRUE(participants.contains("mac-receiver") && participants.contains("camera-23"))
        << listed;
    ASSERT_EQ(participants["camera-23"]["tracks"].size(), 1u) << listed;
    EXPECT_EQ(participants["camera-23"]["tracks"][0]["sid"], track) << listed;

    const json removal = {{"room", "lumetra-room"}, {"identity", "camera-23"}};
    const auto [removedStatus, removed] = twirp("RemoveParticipant", removal);
    EXPECT_EQ(removedStatus, "200");
    EXPECT_EQ(removed, json::object());
    EXPECT_TRUE(delegate->await("left camera-23", 3));
    // The page hears why, and its feed is gone from Janus.
    EXPECT_TRUE(janus.pumpUntil(
        [&] { return reports().find("disconnected%20removed") != std::string::npos; }, 5))
        << reports();
    EXPECT_TRUE(janus.pumpUntil([&] { return janus.feeds().empty(); }, 5));
    const auto [againStatus, again] = twirp("RemoveParticipant", removal);
    EXPECT_EQ(againStatus, "404");
    EXPECT_EQ(again.value("code", ""), "not_found");

    auto worker = std::make_shared<SerialQueue>("lumetra.test.room");
    RoomServiceClient service(
        "http://127.0.0.1:" + std::to_string(front->port()),
        [] { return testing::kCredentials; },
        RoomServiceClient::loopbackTransport(worker, janus.queue));
    std::optional<std::expected<std::vector<std::string>, RoomServiceError>> names;
    service.listParticipants("lumetra-room", [&](auto result) { names = result; });
    ASSERT_TRUE(janus.pumpUntil([&] { return names.has_value(); }, 5));
    ASSERT_TRUE(names->has_value()) << names->error().message;
    EXPECT_EQ(**names, std::vector<std::string>{"mac-receiver"});
    // The front's 404 for one already gone is a done removal to the client.
    std::optional<std::expected<void, RoomServiceError>> second;
    service.removeParticipant("lumetra-room", "camera-23", [&](auto result) { second = result; });
    ASSERT_TRUE(janus.pumpUntil([&] { return second.has_value(); }, 5));
    EXPECT_TRUE(second->has_value());
}

// The fixture's page, which also stops and resumes its sender, or mutes and unmutes its
// publication, when the receiver tells it to, and reports each of these it carried out.
std::string failoverPage() {
    const std::string hook = "room.addEventListener(\"data\", async (event) => {\n";
    std::string text = page;
    const auto at = text.find(hook);
    if (at == std::string::npos)
        return {};
    text.insert(at + hook.size(), R"(      const command = event.detail.payload;
      if (/^(stop-sending|send-again|mute|unmute)$/.test(command)) {
        const sender = room.publications.get(published).pc.getSenders()[0];
        if (command === "stop-sending") await sender.replaceTrack(null);
        if (command === "send-again") await sender.replaceTrack(track);
        if (command.endsWith("mute")) room.setMuted(published, command === "mute");
        report("done " + command);
      }
)");
    return text;
}

// The application's receiver on its own room connection to the front, its main queue run in
// step with real time, so that its watchdog judges the pages' real frames.
class BrowserCameraFailoverTest : public BrowserCameraTest {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        BrowserCameraTest::SetUp();
        if (!inside || HasFatalFailure() || IsSkipped())
            return;
        const auto extended = failoverPage();
        ASSERT_FALSE(extended.empty()) << "the page takes no data";
        std::ofstream(folder / "camera.html") << extended;
        // The receiver joins as the fixture's client did.
        client.reset();
        main->adoptCurrentThread();
        store = testing::makeTestDevicesStore(folder / "store", main);
        receiver = LiveKitReceiver::make(store, main, main->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, main);
        receiver->credentials = [] { return testing::kCredentials; };
        receiver->wallClock = [this] { return front->wallNow; };
        receiver->roomPort = [this] { return front->port(); };
        receiver->onCameraEvent = [this](const CameraEvent& event) {
            if (event.kind == CameraEvent::Kind::failover)
                failovers.push_back({event.identity, main->now()});
        };
        auto room = std::make_unique<FrontRoomClient>();
        roomClient = room.get();
        receiver->attachRoomClient(std::move(room));
        receiver->startServerAndPublishPairing();
        ASSERT_TRUE(pump([&] { return receiver->isConnected(); }, 10)) << receiver->status();
    }
    void TearDown() override {
        if (inside && HasFailure()) {
            std::cerr << "receiver events:\n";
            for (const auto& text : testing::eventTexts(events, "receiver"))
                std::cerr << "  " << text << "\n";
            std::cerr << "pages:\n" << reports() << "\n";
        }
        receiver.reset();
        main->runUntilIdle();
        BrowserCameraTest::TearDown();
    }

    // Runs the receiver's queue and Janus's in step with real time until the condition holds.
    bool pump(const std::function<bool()>& condition, double seconds) {
        const auto start = Clock::now();
        auto last = start;
        while (!condition()) {
            const auto now = Clock::now();
            const double step = std::chrono::duration<double>(now - last).count();
            main->advance(step);
            janus.queue->advance(step);
            last = now;
            if (now - start > std::chrono::duration<double>(seconds))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    bool onProgram(const std::string& identity) {
        return receiver->activeCameraIdentities() == std::vector<std::string>{identity};
    }
    // How often the receiver logged camera-1's silence, its failover to camera-2, its frames
    // resumed and its return.
    std::vector<long> cameraOneLog() {
        const auto texts = testing::eventTexts(events, "receiver");
        std::vector<long> counts;
        for (const char* text :
             {"program camera silent: camera-1", "auto failover camera-1\u2192camera-2",
              "camera frames resumed: camera-1", "auto return to camera-1"})
            counts.push_back(std::count(texts.begin(), texts.end(), text));
        return counts;
    }
    std::vector<long> loggedSince(const std::vector<long>& before) {
        auto counts = cameraOneLog();
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] -= before[i];
        return counts;
    }
    // A page's camera whose frames the receiver takes.
    bool openCamera(const std::string& identity) {
        openPage(identity);
        return pump([&] { return receiver->freshness.lastFrameAt.contains(identity); }, 30);
    }

    // Sends a command to the page and waits until the page says it carried it out.
    void command(const std::string& identity, const std::string& text) {
        Result sent;
        roomClient->publishData(std::vector<std::uint8_t>(text.begin(), text.end()),
                                {"lumetra-test", true, {identity}}, sent.completion());
        std::optional<std::expected<void, RoomClientError>> outcome;
        ASSERT_TRUE(pump([&] { return (outcome = sent.get(0)).has_value(); }, 15));
        ASSERT_TRUE(*outcome);
        ASSERT_TRUE(pump([&] { return reports().find("done%20" + text) != std::string::npos; }, 15))
            << reports();
    }

    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    EventLog events{500, 0};
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<LiveKitReceiver> receiver;
    FrontRoomClient* roomClient = nullptr;
    // Each failover's new camera and the receiver's time of it.
    std::vector<std::pair<std::string, double>> failovers;
};

// A program camera that stops sending is replaced 3 to 3.5 s after its last frame (the
// watchdog looks every 0.5 s) and comes back when it sends again; one that mutes while its
// frames still come is replaced 3 to 3.5 s after the mute, and comes back when it unmutes.
// The figures are on the receiver's clock, which runs with real time; three more looks of the
// watchdog are allowed for a loaded machine (a sanitized build beside other tests), where the
// standby camera's newest frame may be late. The figure itself is printed.
TEST_F(BrowserCameraFailoverTest, ASilentOrMutedProgramPageIsReplacedAndComesBack) {
    if (!inside)
        return;
    const auto expectDelay = [](double delay, const char* since) {
        constexpr double slack = 3 * LiveKitReceiver::staleFrameCheckInterval;
        std::cout << "replaced " << delay << " s after " << since << "\n";
        EXPECT_GE(delay, LiveKitReceiver::failoverSilence) << since;
        EXPECT_LE(delay, LiveKitReceiver::failoverSilence +
                             LiveKitReceiver::staleFrameCheckInterval + slack)
            << since;
    };
    ASSERT_TRUE(openCamera("camera-1")) << reports() << browserErrors();
    ASSERT_TRUE(pump([&] { return onProgram("camera-1"); }, 5)) << receiver->status();
    ASSERT_TRUE(openCamera("camera-2")) << reports() << browserErrors();
    EXPECT_TRUE(onProgram("camera-1"));

    // Each step is checked on what the receiver logged during it, so that a late frame of a
    // loaded machine before it changes nothing.
    auto before = cameraOneLog();
    const auto stopped = Clock::now();
    command("camera-1", "stop-sending");
    ASSERT_TRUE(pump([&] { return onProgram("camera-2"); }, 15));
    std::cout << "the stop was sent "
              << std::chrono::duration<double>(Clock::now() - stopped).count()
              << " s before the switch\n";
    ASSERT_FALSE(failovers.empty());
    expectDelay(failovers.back().second - receiver->freshness.lastFrameAt["camera-1"],
                "the stopped page's last frame");
    EXPECT_EQ(loggedSince(before), (std::vector<long>{1, 1, 0, 0}));

    before = cameraOneLog();
    command("camera-1", "send-again");
    ASSERT_TRUE(pump([&] { return onProgram("camera-1"); }, 15));
    EXPECT_EQ(loggedSince(before), (std::vector<long>{0, 0, 1, 1}));

    // Muted, with its frames still coming: they do not lift its silence.
    before = cameraOneLog();
    const auto failed = failovers.size();
    command("camera-1", "mute");
    ASSERT_TRUE(pump([&] { return onProgram("camera-2"); }, 15));
    ASSERT_EQ(failovers.size(), failed + 1);
    ASSERT_TRUE(receiver->freshness.mutedAt.contains("camera-1"));
    expectDelay(failovers.back().second - receiver->freshness.mutedAt["camera-1"], "the mute");
    EXPECT_GT(receiver->freshness.lastFrameAt["camera-1"], receiver->freshness.mutedAt["camera-1"]);
    EXPECT_EQ(loggedSince(before), (std::vector<long>{1, 1, 0, 0}));

    before = cameraOneLog();
    command("camera-1", "unmute");
    ASSERT_TRUE(pump([&] { return onProgram("camera-1"); }, 15));
    EXPECT_EQ(loggedSince(before), (std::vector<long>{0, 0, 1, 1}));
}

}  // namespace
}  // namespace lumetra
