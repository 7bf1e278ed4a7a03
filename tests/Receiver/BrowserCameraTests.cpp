// A browser's camera through the front into a real Janus, decoded by the application's room
// client. Headless Chromium with its fake camera loads a page built on lumetra-room.js; Janus
// offers no loopback candidates, so every peer meets on the network host's address inside a
// network namespace of the test's own.
#include "Receiver/BrowserRoomFixture.h"

#include "MediaServer/JanusTestServer.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Net/LoopbackHTTPClient.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Receiver/CameraPageServer.h"
#include "Receiver/FrontRoomClient.h"
#include "Receiver/FrontRoomClientTestSupport.h"
#include "Receiver/ReceiverControlHarness.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/FrontTestHarness.h"
#include "RoomFront/RoomServiceClient.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/RoomReceiverFixture.h"
#include "TestSupport/TestReceiver.h"
#include "TestSupport/TextFiles.h"
#include "TestSupport/ThreadSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace lumetra {
namespace {

using testing::CountingRenderer;
using testing::json;
using testing::RecordingDelegate;
using testing::Result;

using testing::browserCameraPage;
using testing::BrowserCameraReceiverTest;
using testing::BrowserCameraTest;

// Two simulcasting pages into the receiver: each camera at the page's rate, the first on
// program at the top layer and the second in standby at the lower one; a pause of the whole
// receiver leaves the room and Janus without a subscriber, a pause of one camera ends only its
// subscription, and each resume brings the frames back.
TEST_F(BrowserCameraReceiverTest, PagesReachTheReceiverAtTheirRateAndLayerAndPauseEndsTheirFeeds) {
    if (!inside)
        return;
    const auto opened = Clock::now();
    openPage("camera-1", "", "&simulcast=1");
    std::optional<Clock::time_point> published, first;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!published && logged("video track published: camera-1 "))
                published = Clock::now();
            if (!first && frames("camera-1") > 0)
                first = Clock::now();
            return first.has_value();
        },
        20))
        << reports() << browserErrors();
    // Strict figures are the bench tool's; here a first frame that takes more than a few
    // seconds after the publication (well above the 1.5 s aim, for a loaded machine) is a fault.
    ASSERT_TRUE(published);
    const double firstFrame = std::chrono::duration<double>(*first - *published).count();
    std::cout << "camera-1: published "
              << std::chrono::duration<double>(*published - opened).count()
              << " s after the page opened, first frame " << firstFrame << " s after that\n";
    EXPECT_LT(firstFrame, 15.0);
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{"camera-1"});
    EXPECT_EQ(receiver->status(), "Receiving Camera 1");

    openPage("camera-2", "", "&simulcast=1");
    ASSERT_TRUE(waitFor([&] { return frames("camera-2") > 0; }, 20))
        << reports() << browserErrors();
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{"camera-1"});

    // Each page hears the stage state after each event: the eleven keys, nulls explicit, the
    // program camera named as active once it has a frame.
    EXPECT_TRUE(waitFor(
        [&] {
            for (const std::string identity : {"camera-1", "camera-2"}) {
                const auto states = stageStatesOf(identity);
                if (states.empty() ||
                    states.back().value("cameras", json::array()) != json{"camera-1", "camera-2"})
                    return false;
            }
            return true;
        },
        10))
        << reports();
    for (const std::string identity : {"camera-1", "camera-2"}) {
        for (const auto& state : stageStatesOf(identity)) {
            ASSERT_TRUE(state.is_object()) << reports();
            EXPECT_EQ(state.size(), 11u) << state;
            for (const char* key : {"pinned", "inputWidth", "inputHeight"}) {
                ASSERT_TRUE(state.contains(key)) << state;
                EXPECT_TRUE(state[key].is_null()) << state;
            }
            // Before the first frame there is no active camera yet.
            EXPECT_TRUE(state["active"].is_null() || state["active"] == "camera-1") << state;
        }
        EXPECT_EQ(stageStatesOf(identity).back()["active"], "camera-1");
    }

    // The program camera takes the top layer, the standby one the lower layer: first as the
    // layer Janus is asked for, then in the frames (the sender's estimate may take a few
    // seconds to reach both).
    auto feedOf = feedsByIdentity();
    EXPECT_TRUE(awaitSubstreams({{"camera-1", 1}, {"camera-2", 0}}, 10)) << janus.handleReport();
    // A page slowed by a loaded machine may hold back one of its layers for a while (its
    // encoder adapts): then each camera must at least keep its frames coming at the size it has.
    const bool layered = waitFor(
        [&] { return newestSize("camera-1") == "1280x720" && newestSize("camera-2") == "640x360"; },
        20);
    if (!layered) {
        std::cout << "the pages' layers did not both arrive within 20 s: camera-1 "
                  << newestSize("camera-1") << ", camera-2 " << newestSize("camera-2") << "\n";
        const auto program = frames("camera-1");
        const auto standby = frames("camera-2");
        EXPECT_TRUE(waitFor(
            [&] { return frames("camera-1") > program + 10 && frames("camera-2") > standby + 10; },
            10));
    }

    // The receive rate over windows of three seconds. The fake camera sends 30 a second, and
    // the bench tool (browser_cameras_tool) shows 30 at the receiver on a quiet machine; a
    // loaded one slows the pages' encoders themselves (down to 6 a second seen here with four
    // such tests at once), so the test asks for the range only until one window has it and
    // otherwise checks that frames flow in every window and never faster than the pages send.
    std::vector<std::map<std::string, double>> windows;
    const auto inRange = [](double rate) { return rate >= 28 && rate <= 31; };
    for (int i = 0; i < 5; ++i) {
        windows.push_back(receiveRates({"camera-1", "camera-2"}));
        if (inRange(windows.back()["camera-1"]) && inRange(windows.back()["camera-2"]))
            break;
    }
    std::string rates;
    for (const std::string identity : {"camera-1", "camera-2"}) {
        double sum = 0;
        for (auto& window : windows) {
            sum += window[identity];
            rates += std::to_string(window[identity]) + " ";
        }
        rates += "(" + identity + ") ";
        EXPECT_LE(sum / double(windows.size()), 31.0) << rates;
        for (auto& window : windows)
            EXPECT_GT(window[identity], 0.0) << rates;
    }
    std::cout << "receive rates per window: " << rates << "\n";

    // One camera paused: still in the room, its subscription and Janus's subscriber gone.
    const std::string secondFeed = feedOf["camera-2"];
    ASSERT_FALSE(secondFeed.empty()) << janus.handleReport();
    EXPECT_EQ(janus.subscriberFeeds().size(), 2u) << janus.handleReport();
    receiver->togglePauseCamera("camera-2");
    EXPECT_TRUE(waitFor(
        [&] {
            const auto subscribed = janus.subscriberFeeds();
            return subscribed.size() == 1 && subscribed.front() != secondFeed;
        },
        10))
        << janus.handleReport();
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-2"));
    EXPECT_TRUE(receiver->sourceStatusByIdentity["camera-2"].is(SourceStatus::Case::paused));
    EXPECT_EQ(frames("camera-2"), 0u);
    waitFor([] { return false; }, 1);
    EXPECT_EQ(frames("camera-2"), 0u);
    EXPECT_GT(frames("camera-1"), 0u);
    receiver->togglePauseCamera("camera-2");
    EXPECT_TRUE(waitFor([&] { return frames("camera-2") > 0; }, 15)) << eventTrail();
    EXPECT_EQ(janus.subscriberFeeds().size(), 2u) << janus.handleReport();

    // The whole receiver paused: out of the room, no subscriber at Janus, no frames.
    receiver->pause();
    EXPECT_EQ(receiver->status(), "Paused");
    EXPECT_TRUE(waitFor(
        [&] {
            return listedIdentities() == std::vector<std::string>{"camera-1", "camera-2"} &&
                   janus.subscriberFeeds().empty();
        },
        10))
        << janus.handleReport();
    waitFor([] { return false; }, 1);
    EXPECT_EQ(frames("camera-1") + frames("camera-2"), 0u);
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());

    statuses.clear();
    receiver->resume();
    EXPECT_TRUE(waitFor([&] { return frames("camera-1") > 0 && frames("camera-2") > 0; }, 20))
        << statusTrail() << eventTrail();
    const auto connecting = std::ranges::find(statuses, "Connecting\u2026");
    EXPECT_NE(connecting, statuses.end()) << statusTrail();
    EXPECT_NE(std::find(connecting, statuses.end(), "Connected"), statuses.end()) << statusTrail();
    // Whichever camera's subscription comes back first goes on program: the primary cannot
    // take frames at that moment.
    EXPECT_EQ(receiver->activeCameraIdentities().size(), 1u);
    EXPECT_TRUE(receiver->status().starts_with("Receiving Camera ")) << statusTrail();
}

// Room events from real pages: a page's metadata names its camera's slot; the same identity
// joining from a second tab replaces the first session, whose leave is then ignored; a page
// navigating away leaves at once; a blocked identity is refused and removed from the room.
TEST_F(BrowserCameraReceiverTest, PagesJoinReplaceLeaveAndABlockedOneIsRemoved) {
    if (!inside)
        return;
    // {"name":"Drum riser"}
    openPage("camera-2", "", "&metadata=%7B%22name%22%3A%22Drum%20riser%22%7D");
    ASSERT_TRUE(waitFor([&] { return frames("camera-2") > 0; }, 20))
        << reports() << browserErrors();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto* slot = store->slot("camera-2");
            return slot && slot->displayName == "Drum riser";
        },
        5))
        << eventTrail();
    EXPECT_TRUE(waitFor([&] { return receiver->status() == "Receiving Drum riser"; }, 5))
        << statusTrail();

    // A second tab as the same camera: the front reports its join before the first one's
    // leave, and the camera's frames come from the new tab.
    openPage("camera-2");
    EXPECT_TRUE(awaitLogged("participant replaced: camera-2", 20)) << eventTrail() << reports();
    EXPECT_TRUE(awaitLogged("stale session ignored: camera-2", 10)) << eventTrail();
    EXPECT_FALSE(logged("participant left: camera-2")) << eventTrail();
    EXPECT_TRUE(waitFor([&] { return frames("camera-2") > 0; }, 20)) << eventTrail();
    const auto before = frames("camera-2");
    EXPECT_TRUE(waitFor([&] { return frames("camera-2") > before + 10; }, 10)) << eventTrail();
    EXPECT_EQ(listedIdentities(), (std::vector<std::string>{"camera-2", "mac-receiver"}));

    // A second publication while the first runs replaces it once its first frame is in, and
    // the program is never without the camera meanwhile; swapping the sent track in place is
    // no publication at all.
    bool programEmptied = false;
    const auto watchProgram = [&](const std::function<bool()>& condition, double seconds) {
        return waitFor(
            [&] {
                programEmptied = programEmptied || receiver->activeCameraIdentities().empty();
                return condition();
            },
            seconds);
    };
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{"camera-2"});
    tellPage("camera-2", "publish-another");
    EXPECT_TRUE(watchProgram(
        [&] { return logged("video track confirmed, 1 superseded released: camera-2"); }, 20))
        << eventTrail() << reports();
    const auto confirmedAt = frames("camera-2");
    EXPECT_TRUE(watchProgram([&] { return frames("camera-2") > confirmedAt + 10; }, 10));
    EXPECT_FALSE(programEmptied);
    const auto publishedCount = [&] {
        return std::ranges::count_if(events.snapshot(), [](const auto& entry) {
            return entry.text.starts_with("video track published: camera-2 ");
        });
    };
    const auto publications = publishedCount();
    tellPage("camera-2", "replace-track");
    EXPECT_TRUE(
        waitFor([&] { return reports().find("GET /report?replaced%20") != std::string::npos; }, 10))
        << reports();
    const auto replacedAt = frames("camera-2");
    EXPECT_TRUE(watchProgram([&] { return frames("camera-2") > replacedAt + 15; }, 10));
    EXPECT_EQ(publishedCount(), publications) << eventTrail();
    EXPECT_FALSE(programEmptied);

    // Closing the page is a leave at once (before the 10 s a dropped session is held for),
    // with frames until then.
    const auto leaving = Clock::now();
    tellPage("camera-2", "leave-page");
    EXPECT_TRUE(awaitLogged("participant left: camera-2 (left)", 15)) << eventTrail();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - leaving).count(), 10.0);
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());

    store->blockCamera("camera-3");
    openPage("camera-3");
    EXPECT_TRUE(awaitLogged("refused blocked participant: camera-3", 20))
        << eventTrail() << reports();
    EXPECT_TRUE(
        waitFor([&] { return reports().find("disconnected%20removed") != std::string::npos; }, 10))
        << reports();
    EXPECT_EQ(listedIdentities(), std::vector<std::string>{"mac-receiver"});
    EXPECT_EQ(frames("camera-3"), 0u);
}

// Janus killed during a show: the room drops, the room's cameras go offline and the receiver
// retries against a front that refuses without its media server; once the manager has Janus
// back, a dial at once and the pages' own redials bring every camera's frames back.
TEST_F(BrowserCameraReceiverTest, AfterJanusIsKilledTheReceiverAndThePagesComeBack) {
    if (!inside)
        return;
    openPage("camera-1", "", "&redial=1");
    ASSERT_TRUE(waitFor([&] { return frames("camera-1") > 0; }, 20))
        << reports() << browserErrors();
    openPage("camera-2", "", "&redial=1");
    ASSERT_TRUE(waitFor([&] { return frames("camera-2") > 0; }, 20))
        << reports() << browserErrors();

    const pid_t first = janus.manager->state().pid;
    linkUp = false;
    statuses.clear();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(awaitLogged("room state: disconnected", 10)) << eventTrail();
    for (const char* identity : {"camera-1", "camera-2"}) {
        EXPECT_EQ(receiver->sourceStatusByIdentity[identity],
                  SourceStatus::offline("Room disconnected"))
            << identity;
    }
    EXPECT_FALSE(receiver->isConnected());
    // Its redials meet the front's refusal, with the front's reason.
    EXPECT_TRUE(waitFor([&] { return receiver->status().starts_with("Connection failed ("); }, 10))
        << statusTrail();
    EXPECT_NE(std::ranges::find(statuses, "Disconnected \u2014 retrying"), statuses.end())
        << statusTrail();
    std::cout << "while Janus is away: " << statusTrail() << "\n";

    ASSERT_TRUE(
        waitFor([&] { return janus.running() && janus.manager->state().pid != first; }, 20));
    link->connect(janus.access);
    ASSERT_TRUE(waitFor([&] { return linkUp.load(); }, 10));
    // Janus answers: the manager's ready dials at once, whether the receiver was waiting out a
    // redial or had a dial under way (whose refusal then redials at once).
    const auto answered = Clock::now();
    statuses = {receiver->status()};  // what was under way when Janus answered
    receiver->reconnectNow();
    const auto dialled = receiver->dialLoopStartCount();
    janus.queue->runUntilIdle();
    std::map<std::string, std::uint64_t> before{{"camera-1", frames("camera-1")},
                                                {"camera-2", frames("camera-2")}};
    ASSERT_TRUE(waitFor(
        [&] {
            return frames("camera-1") > before["camera-1"] &&
                   frames("camera-2") > before["camera-2"];
        },
        30))
        << statusTrail() << eventTrail() << reports();
    const double back = std::chrono::duration<double>(Clock::now() - answered).count();
    std::cout << "every camera's frames back " << back << " s after Janus answered\n";
    // The aim is 3 s; a loaded machine (and the address sanitizer) gets room to 20 s.
    EXPECT_LT(back, 20.0);
    EXPECT_EQ(receiver->dialLoopStartCount(), dialled);
    EXPECT_TRUE(receiver->isConnected());
    // The dial at once: no backoff wait after Janus answered, whatever was under way.
    noteStatus();
    EXPECT_NE(std::ranges::find(statuses, "Connected"), statuses.end()) << statusTrail();
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        EXPECT_FALSE(statuses[i].starts_with("Connecting (attempt")) << statusTrail();
    }
}

TEST_F(BrowserCameraTest, APagesCameraIsDecodedThroughTheFrontAndJanus) {
    if (!inside)
        return;
    openPage("camera-21");
    const std::string track = awaitPublication("camera-21");
    ASSERT_FALSE(track.empty()) << reports() << janusLog();
    EXPECT_EQ(janus.feeds(),
              (std::vector<std::pair<std::string, std::string>>{{track, "camera-21"}}));

    auto renderer = subscribe(track);
    ASSERT_TRUE(renderer);
    // The page's size, and frames keep coming at it.
    ASSERT_TRUE(renderer->awaitSize(1280, 720, 15)) << renderer->width << "x" << renderer->height
                                                    << " after " << renderer->count() << " frames\n"
                                                    << reports() << janusLog();
    const int frames = renderer->count();
    EXPECT_TRUE(renderer->await(frames + 20, 20));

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
    // Frames keep coming (a loaded machine's pages encode slower than their 30 a second).
    EXPECT_TRUE(vp8->await(vp8->count() + 20, 20));
    EXPECT_TRUE(h264->await(h264->count() + 20, 20));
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
        [&] { return reports().find("disconnected%20media-server-lost") != std::string::npos; }, 5))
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
        "http://127.0.0.1:" + std::to_string(front->port()), [] { return testing::kCredentials; },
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
    std::string text = browserCameraPage;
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
        receiver = RoomReceiver::make(store, main, main->clock(), &events);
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
    std::shared_ptr<RoomReceiver> receiver;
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
        constexpr double slack = 3 * RoomReceiver::staleFrameCheckInterval;
        std::cout << "replaced " << delay << " s after " << since << "\n";
        EXPECT_GE(delay, RoomReceiver::failoverSilence) << since;
        EXPECT_LE(delay,
                  RoomReceiver::failoverSilence + RoomReceiver::staleFrameCheckInterval + slack)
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

// What the pages send on "lumetra-control" passes the bridge the application installs, over a
// real hub with a real look. The bridge's limits and debounce run on a clock the test moves.
class BrowserCameraControlTest : public BrowserCameraReceiverTest {
protected:
    using Harness = testing::ReceiverControlHarness;

    void SetUp() override {
        BrowserCameraReceiverTest::SetUp();
        if (!inside || HasFatalFailure() || IsSkipped())
            return;
        control = std::make_unique<Harness>(
            receiver, janus.queue, [this] { return bridgeNow; }, folder.path());
    }
    void TearDown() override {
        control.reset();
        BrowserCameraReceiverTest::TearDown();
    }

    // The page sends the text on the control topic, n times ("$i" counting from 1); waits until
    // the receiver has taken all of it, and every message before it.
    void send(const std::string& identity, const std::string& text, int times = 1) {
        sent += times;
        tellPage(identity, "send " + std::to_string(times) + " " + text);
        ASSERT_TRUE(waitFor([&] { return control->messagesTaken() >= sent; }, 15))
            << reports() << eventTrail();
        ASSERT_EQ(control->messagesTaken(), sent);
    }
    // Every sender's lane starts a fresh second.
    void nextSecond() { bridgeNow += 2; }

    std::size_t refusals(const std::string& identity, const std::string& reason) const {
        return logs.count(LogCategory::control, "from " + identity + ": " + reason);
    }
    static std::string envelope(double value) {
        return R"({"sv":1,"id":"set-look","type":"param.set","path":")" +
               std::string(Harness::lookPath) + R"(","value":)" + std::to_string(value) + "}";
    }

    // Every stage state the page reported holds exactly the eleven keys, "active" null exactly
    // when the program is empty and naming the page's own identity when its camera is the
    // program alone.
    void expectWellFormedStates(const std::string& identity) {
        const std::set<std::string> keys{"active", "program",    "cameras",    "zoom",
                                         "paused", "roles",      "pinned",     "macVersion",
                                         "names",  "inputWidth", "inputHeight"};
        for (const auto& state : stageStatesOf(identity)) {
            ASSERT_TRUE(state.is_object()) << reports();
            std::set<std::string> present;
            for (const auto& [key, value] : state.items())
                present.insert(key);
            ASSERT_EQ(present, keys) << state;
            EXPECT_EQ(state.at("inputWidth").is_null(), state.at("inputHeight").is_null()) << state;
            const auto& program = state.at("program");
            EXPECT_EQ(state.at("active").is_null(), program.empty()) << state;
            if (program == json{identity}) {
                EXPECT_EQ(state.at("active"), identity) << state;
            }
        }
    }

    // The camera switches the receiver logged on its own (failovers and returns) so far.
    std::size_t switchesLogged() const {
        const auto texts = testing::eventTexts(events, "receiver");
        return std::ranges::count_if(texts, [](const std::string& text) {
            return text.starts_with("auto failover ") || text.starts_with("auto return to ");
        });
    }

    double bridgeNow = 1000;
    std::uint64_t sent = 0;
    testing::LogCapture logs;
    std::unique_ptr<Harness> control;
};

// A companion-app camera and a browser camera (its identity admitted as the web camera page's
// is): the browser's "set-active" is refused as not allowed and its "activate" puts it alone on
// program, pinned, which both pages then hear; the phone's battery and capture sizes reach the
// receiver's maps under its own identity, its protocol envelope is refused, and the eleventh
// message of one second is refused and logged once.
TEST_F(BrowserCameraControlTest, CamerasActOnThemselvesWithinTheirRights) {
    if (!inside)
        return;
    const std::string browser = store->admitWebClient(std::nullopt, true).identity;
    ASSERT_EQ(browser, "camera-21");
    openPage("camera-1");
    ASSERT_TRUE(waitFor([&] { return frames("camera-1") > 0; }, 20))
        << reports() << browserErrors();
    openPage(browser);
    ASSERT_TRUE(waitFor([&] { return frames(browser) > 0; }, 20)) << reports() << browserErrors();
    // The first camera is on program (or back there, should a loaded machine have stalled it).
    ASSERT_TRUE(waitFor(
        [&] { return receiver->activeCameraIdentities() == std::vector<std::string>{"camera-1"}; },
        30))
        << eventTrail();

    // A loaded machine may fail the program over at any time; the program is compared only
    // while the receiver logged no switch of its own.
    auto switches = switchesLogged();
    ASSERT_NO_FATAL_FAILURE(
        send(browser, R"({"action":"set-active","identity":")" + browser + R"("})"));
    EXPECT_EQ(refusals(browser, "action not allowed for sender"), 1u);
    if (switchesLogged() == switches) {
        EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{"camera-1"});
    }

    switches = switchesLogged();
    ASSERT_NO_FATAL_FAILURE(send(browser, R"({"action":"activate"})"));
    if (switchesLogged() == switches) {
        EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{browser});
        EXPECT_EQ(receiver->activeCameraIdentity(), browser);
    }
    EXPECT_EQ(receiver->cameraRoleCoordinator.pinnedIdentity, browser);
    EXPECT_EQ(receiver->cameraRole(browser), CameraRoleCoordinator::CameraRole::dynamic);
    for (const std::string& identity : {std::string("camera-1"), browser}) {
        json state;
        EXPECT_TRUE(waitFor(
            [&] {
                for (const auto& heard : stageStatesOf(identity))
                    if (heard.value("active", json()) == browser)
                        state = heard;
                return !state.is_null();
            },
            20))
            << reports();
        EXPECT_EQ(state["program"], json{browser});
        EXPECT_EQ(state["pinned"], browser);
        EXPECT_EQ(state["roles"], (json{{"camera-1", "static"}, {browser, "dynamic"}}));
        ASSERT_NO_FATAL_FAILURE(expectWellFormedStates(identity));
    }

    // Reports about itself only: another camera's name in "identity" is overwritten.
    ASSERT_NO_FATAL_FAILURE(
        send("camera-1", R"({"action":"battery","level":42,"identity":")" + browser + R"("})"));
    ASSERT_TRUE(receiver->batteryByIdentity.contains("camera-1"));
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-1").level, 42);
    EXPECT_FALSE(receiver->batteryByIdentity.contains(browser));
    // Forty sizes, of which the first 32 are kept in their order.
    json sizes = json::array();
    for (int i = 1; i <= 40; ++i)
        sizes.push_back(
            json{{"width", 100 + i}, {"height", 50 + i}, {"label", "size " + std::to_string(i)}});
    ASSERT_NO_FATAL_FAILURE(
        send("camera-1", json{{"action", "capabilities"}, {"captureSizes", sizes}}.dump()));
    ASSERT_TRUE(receiver->captureOptionsByIdentity.contains("camera-1"));
    const auto& options = receiver->captureOptionsByIdentity.at("camera-1");
    ASSERT_EQ(options.size(), 32u);
    EXPECT_EQ(options.front(), (CameraCaptureOption{101, 51, "size 1"}));
    EXPECT_EQ(options.back(), (CameraCaptureOption{132, 82, "size 32"}));

    ASSERT_NO_FATAL_FAILURE(send("camera-1", envelope(3)));
    EXPECT_EQ(refusals("camera-1", "contract envelope from non-controller"), 1u);
    EXPECT_DOUBLE_EQ(control->lookValue(), control->initialLookValue());

    // Thirteen reports in one second: the first ten are taken, the rest refused, logged once.
    nextSecond();
    ASSERT_NO_FATAL_FAILURE(send("camera-1", R"({"action":"battery","level":$i})", 13));
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-1").level, 10);
    EXPECT_EQ(refusals("camera-1", "rate limited"), 1u);
    EXPECT_EQ(refusals(browser, "rate limited"), 0u);
}

// A controller page in the room: its "param.set" envelope changes the look and nothing comes
// back to it but stage states. The pages hear a stage state after a participant's join and
// after a "state-request" from any page, one for each of two role changes made together, in
// order, and the selected capture size as it is chosen and as the program camera stops
// offering it.
TEST_F(BrowserCameraControlTest, AControllerSetsALookAndEveryPageHearsEachStageChange) {
    if (!inside)
        return;
    openPage("camera-1");
    ASSERT_TRUE(waitFor([&] { return frames("camera-1") > 0; }, 20))
        << reports() << browserErrors();
    ASSERT_EQ(receiver->activeCameraIdentity(), "camera-1");
    const auto heard = [&](const std::string& identity) { return stageStatesOf(identity).size(); };
    const auto camerasHeard = heard("camera-1");

    openPage("controller-desk", "", "&publish=0");
    ASSERT_TRUE(awaitLogged("participant joined: controller-desk", 20))
        << eventTrail() << reports() << browserErrors();
    ASSERT_TRUE(waitFor(
        [&] { return heard("camera-1") > camerasHeard && heard("controller-desk") > 0; }, 20))
        << reports();
    for (const std::string identity : {"camera-1", "controller-desk"}) {
        const auto state = stageStatesOf(identity).back();
        EXPECT_EQ(state["roles"], (json{{"camera-1", "static"}})) << "no controller role";
    }

    ASSERT_NO_FATAL_FAILURE(send("controller-desk", envelope(9)));
    EXPECT_DOUBLE_EQ(control->lookValue(), 9);
    EXPECT_TRUE(logs.matching(LogCategory::control, "controller-desk").empty());

    // A request from either page reaches both; it also shows that nothing was sent to the
    // controller before it other than stage states.
    for (const std::string requester : {"controller-desk", "camera-1"}) {
        const auto before = std::pair{heard("camera-1"), heard("controller-desk")};
        ASSERT_NO_FATAL_FAILURE(send(requester, R"({"action":"state-request"})"));
        EXPECT_TRUE(waitFor(
            [&] {
                return heard("camera-1") > before.first && heard("controller-desk") > before.second;
            },
            20))
            << requester << "\n"
            << reports();
    }
    EXPECT_EQ(reports().find("report?data%20"), std::string::npos) << reports();

    // Two events in one step: two messages, in order.
    auto mark = heard("camera-1");
    receiver->setCameraRole(CameraRoleCoordinator::CameraRole::dynamic, "camera-1");
    receiver->setCameraRole(CameraRoleCoordinator::CameraRole::fixed, "camera-1");
    ASSERT_TRUE(waitFor(
        [&] {
            const auto states = stageStatesOf("camera-1");
            for (std::size_t i = mark; i + 1 < states.size(); ++i)
                if (states[i]["roles"]["camera-1"] == "dynamic")
                    return true;
            return false;
        },
        20))
        << reports();
    {
        const auto states = stageStatesOf("camera-1");
        std::size_t at = mark;
        while (states[at]["roles"]["camera-1"] != "dynamic")
            ++at;
        EXPECT_EQ(states[at + 1]["roles"]["camera-1"], "static") << states[at + 1];
    }

    // The capture size the operator picks from the program camera's offer, and its end when
    // the camera no longer offers it.
    ASSERT_TRUE(waitFor([&] { return receiver->activeCameraIdentity() == "camera-1"; }, 30))
        << eventTrail();
    ASSERT_NO_FATAL_FAILURE(send("camera-1", R"({"action":"capabilities","captureSizes":[)"
                                             R"({"width":1280,"height":720,"label":"720p"},)"
                                             R"({"width":640,"height":360,"label":"360p"}]})"));
    receiver->setSelectedCapture(CameraCaptureOption{1280, 720, "720p"});
    for (const std::string identity : {"camera-1", "controller-desk"}) {
        EXPECT_TRUE(waitFor(
            [&] {
                const auto states = stageStatesOf(identity);
                return !states.empty() && states.back()["inputWidth"] == 1280 &&
                       states.back()["inputHeight"] == 720;
            },
            20))
            << reports();
    }
    mark = heard("camera-1");
    ASSERT_NO_FATAL_FAILURE(send("camera-1", R"({"action":"capabilities","captureSizes":[)"
                                             R"({"width":640,"height":360,"label":"360p"}]})"));
    EXPECT_FALSE(receiver->selectedCapture());
    EXPECT_TRUE(waitFor(
        [&] {
            const auto states = stageStatesOf("camera-1");
            return states.size() > mark && states.back()["inputWidth"].is_null();
        },
        20))
        << reports();
    for (const std::string identity : {"camera-1", "controller-desk"})
        ASSERT_NO_FATAL_FAILURE(expectWellFormedStates(identity));
}

}  // namespace
}  // namespace lumetra
