// A browser's camera through the front into a real Janus, decoded by the application's room
// client. Headless Chromium with its fake camera loads a page built on lumetra-room.js; Janus
// offers no loopback candidates, so every peer meets on the network host's address inside a
// network namespace of the test's own.
#include "Pairing/RoomAccessToken.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Room/CameraPageServer.h"
#include "Room/FrontRoomClient.h"
#include "Room/FrontRoomClientTestSupport.h"
#include "Room/FrontTestHarness.h"
#include "Room/JanusTestServer.h"
#include "Room/RoomServiceClient.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>

namespace lumetra {
namespace {

using testing::CountingRenderer;
using testing::json;
using testing::RecordingDelegate;
using testing::Result;

constexpr const char* curl = "/usr/bin/curl";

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
        if (const auto missing = testing::CameraPageServer::missingProgram(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        if (!std::filesystem::exists(curl))
            GTEST_SKIP() << curl << " is not installed";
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

        pages = std::make_unique<testing::CameraPageServer>(folder.path(), page);
        ASSERT_TRUE(janus.pumpUntil([&] { return pages->settled(); }, 10)) << pages->requests();
        ASSERT_TRUE(pages->running()) << pages->requests();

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
        const std::string url = pages->pageURL(front->port(), front->guestToken(identity),
                                               codec.empty() ? "" : "&codec=" + codec);
        browsers.push_back(std::make_unique<testing::ChildProgram>(
            testing::chromiumProgram,
            testing::chromiumArguments(folder / ("profile-" + identity), url),
            folder.path() / "."));
    }

    // What the pages reported, from their server's request log.
    std::string reports() { return pages->requests(); }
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
    std::unique_ptr<testing::CameraPageServer> pages;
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

}  // namespace
}  // namespace lumetra
