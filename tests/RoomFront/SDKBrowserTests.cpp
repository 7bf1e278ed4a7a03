// The phone SDK's own client (the pinned package's UMD bundle) in headless Chromium with the fake
// camera, as the phone: it joins through the front, publishes into a real Janus, and the
// application's room client decodes its frames. Everything meets on the network host's address
// inside a network namespace of the test's own, as Janus offers no loopback candidates.
#include "Receiver/BrowserRoomFixture.h"

#include "Receiver/ReceiverControlHarness.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <regex>

namespace lumetra {
namespace {

// The fixture with the phone SDK's page in the tabs and the test's own room client as
// "mac-receiver".
class SDKBrowserTest : public testing::BrowserCameraTest {
protected:
    SDKBrowserTest() { pageKind = PageKind::phone; }
};

// Join after the fall-back to "/rtc", the camera decoded at the receiver, data both ways, mute
// and departure, in one page's life.
TEST_F(SDKBrowserTest, APhonesSDKJoinsPublishesItsCameraTalksMutesAndLeaves) {
    if (!inside)
        return;
    openPhone(phoneToken("camera-3"), "camera-3");
    const auto connected = awaitReport("connected ");
    ASSERT_TRUE(connected);
    const std::regex joined("connected lumetra-room camera-3 (PA_[0-9A-Za-z]+) (.*)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*connected, parts, joined)) << *connected;
    EXPECT_EQ(parts[2].str(), "mac-receiver");
    EXPECT_TRUE(delegate->await("joined camera-3", 10));

    step("camera-3", "camera-on");
    const auto published = delegate->await("published camera-3 ", 30);
    ASSERT_TRUE(published);
    const auto track = published->substr(published->rfind(' ') + 1);
    EXPECT_TRUE(track.starts_with("TR_")) << track;
    const auto announced = awaitReport("camera-on camera-3 ");
    ASSERT_TRUE(announced);
    EXPECT_EQ(*announced, "camera-on camera-3 " + track);

    // The program's size: the phone's top layer, the camera's own 1280 × 720 (the SDK's layers
    // below it are 640 × 360 and 320 × 180 at 20 frames a second; on a busy machine the browser
    // may scale the top one down, never to the width of the next).
    auto renderer = subscribe(track, VideoSize{1280, 720});
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->await(1, 20)) << "no frame decoded";
    EXPECT_TRUE(renderer->awaitWiderThan(640, 20))
        << renderer->width << "x" << renderer->height << " after " << renderer->count();
    // The rate over a few seconds, logged (about 30 on a quiet machine; less under load).
    const int before = renderer->count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(renderer->await(before + 60, 30));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "phone frames: " << (renderer->count() - before) / seconds << " per second, "
              << renderer->width << "x" << renderer->height << "\n";

    // Data both ways: the phone's control reaches the receiver stamped with its identity, the
    // receiver's stage state reaches the phone's DataReceived.
    step("camera-3", "send lumetra-control {\"action\":\"activate\"}");
    const auto control = delegate->await("data lumetra-control ", 15);
    ASSERT_TRUE(control);
    EXPECT_EQ(*control, "data lumetra-control camera-3 {\"action\":\"activate\"}");
    const std::string state = "{\"program\":\"camera-3\"}";
    std::optional<std::string> stage;
    for (int attempt = 0; attempt < 40 && !stage; ++attempt) {
        tell("camera-3", state, "lumetra-state", false);
        stage = awaitReport("data lumetra-state ", 0.5);
    }
    ASSERT_TRUE(stage);
    EXPECT_EQ(*stage, "data lumetra-state mac-receiver " + state);

    // Turning the camera off mutes it at the receiver, on again brings its frames back; leaving
    // is a departure.
    step("camera-3", "camera-off");
    EXPECT_TRUE(delegate->await("muted camera-3 on", 15));
    step("camera-3", "camera-on");
    EXPECT_TRUE(delegate->await("muted camera-3 off", 15));
    const int unmuted = renderer->count();
    EXPECT_TRUE(renderer->await(unmuted + 10, 15)) << "no frames after the unmute";
    step("camera-3", "disconnect");
    EXPECT_TRUE(delegate->await("left camera-3", 15));
    EXPECT_TRUE(awaitReport("done camera-3"));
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
        openPhone(c.token, c.tag);
    for (const auto& c : cases) {
        const auto refused = awaitReport(std::string("refused ") + c.tag + " ");
        ASSERT_TRUE(refused) << c.tag << "\n" << reports();
        EXPECT_EQ(*refused, std::string("refused ") + c.tag +
                                " NotAllowed could not establish signal connection: " + c.reason)
            << reports();
    }
    EXPECT_FALSE(delegate->await("joined ", 0.5));
}

// The application's receiver over its real room client, with phones on the SDK's page as its
// cameras.
class SDKBrowserReceiverTest : public testing::BrowserCameraReceiverTest {
protected:
    SDKBrowserReceiverTest() { pageKind = PageKind::phone; }

    // A phone of the identity (its tag too) that turns its camera on; whether the receiver
    // takes its frames.
    bool openCameraPhone(const std::string& identity) {
        openPhone(phoneToken(identity), identity);
        step(identity, "camera-on");
        return waitFor([&] { return frames(identity) > 0; }, 30);
    }
    bool onProgram(const std::string& identity) {
        return receiver->activeCameraIdentities() == std::vector<std::string>{identity};
    }
    // The participant SID that a page's join as the identity reported, the first such join or
    // a later one; empty when there was none.
    std::string joinedSID(const std::string& identity, std::size_t later = 0) {
        const std::regex joined("connected lumetra-room \\S+ (PA_[0-9A-Za-z]+) .*");
        std::smatch parts;
        const auto line = awaitReport("connected lumetra-room " + identity + " ", 30, later);
        return line && std::regex_match(*line, parts, joined) ? parts[1].str() : std::string();
    }
    // The participant's SID as the room service lists it, or empty.
    std::string listedSID(const std::string& identity) {
        const auto [status, listed] = twirp("ListParticipants", {{"room", "lumetra-room"}});
        for (const auto& participant : listed.value("participants", testing::json::array())) {
            if (participant.value("identity", "") == identity)
                return participant.value("sid", "");
        }
        return {};
    }
    // Cuts the signalling sockets the tabs hold to the front, as a network failure would, and
    // says how many it cut; the receiver's own connection stays.
    int cutPagesSignalling() {
        const auto port = std::to_string(front->port());
        const auto listed = testing::runProgram(
            "/usr/bin/ss", {"-tnpH", "state", "established", "dport", "=", ":" + port}, 10);
        int cut = 0;
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"chrom") == std::string::npos)
                continue;
            // "0 0 127.0.0.1:40112 127.0.0.1:7880 users:((...))": the tab's own port.
            std::istringstream fields(line);
            std::string received, sent, local;
            fields >> received >> sent >> local;
            const auto own = local.substr(local.rfind(':') + 1);
            const auto killed = testing::runProgram(
                "/usr/bin/ss",
                {"-K", "-H", "-tn", "dport", "=", ":" + port, "sport", "=", ":" + own}, 10);
            // It lists what it closed (a kernel that cannot close a socket skips it quietly).
            if (killed.status == 0 && killed.output.find(':') != std::string::npos)
                ++cut;
        }
        return cut;
    }
};

// Two phones as the receiver's cameras: the first on program at its top layer, the second in
// standby at the layer below; the program phone's camera turned off is a mute, reported as
// its silence at once and replaced by the standby 3 s later, and turned on again it comes back.
TEST_F(SDKBrowserReceiverTest, PhonesGoOnProgramOrStandByAtTheirLayersAndAMuteIsASilence) {
    if (!inside)
        return;
    ASSERT_TRUE(openCameraPhone("camera-1")) << eventTrail();
    EXPECT_TRUE(logged("video track published: camera-1 ")) << eventTrail();
    EXPECT_TRUE(waitFor([&] { return onProgram("camera-1"); }, 15)) << receiver->status();
    ASSERT_TRUE(openCameraPhone("camera-2")) << eventTrail();
    EXPECT_TRUE(onProgram("camera-1"));

    // The program camera takes the phone's top layer (1280 × 720), the standby one the layer
    // below (640 × 360): first as Janus is asked (it counts the SDK's layers from the top), then
    // in the frames.
    EXPECT_TRUE(awaitSubstreams({{"camera-1", 0}, {"camera-2", 1}}, 10)) << janus.handleReport();
    // A phone slowed by a loaded machine may hold a layer back a while (its encoder adapts):
    // then each camera must at least keep its frames coming at the size it has.
    const bool layered = waitFor(
        [&] { return newestSize("camera-1") == "1280x720" && newestSize("camera-2") == "640x360"; },
        20);
    std::cout << "measured: program " << newestSize("camera-1") << ", standby "
              << newestSize("camera-2") << "\n";
    if (!layered) {
        const auto program = frames("camera-1");
        const auto standby = frames("camera-2");
        EXPECT_TRUE(waitFor(
            [&] { return frames("camera-1") > program + 10 && frames("camera-2") > standby + 10; },
            10));
    }

    std::optional<double> failedOverAt;
    receiver->onCameraEvent = [&](const CameraEvent& event) {
        if (event.kind == CameraEvent::Kind::failover && !failedOverAt)
            failedOverAt = janus.queue->now();
    };
    step("camera-1", "camera-off");
    ASSERT_TRUE(waitFor([&] { return receiver->freshness.mutedAt.contains("camera-1"); }, 15))
        << eventTrail();
    // Silent at once: logged while it still holds the program.
    bool silentOnProgram = false;
    EXPECT_TRUE(waitFor(
        [&] {
            silentOnProgram = logged("program camera silent: camera-1") && onProgram("camera-1");
            return logged("program camera silent: camera-1");
        },
        5))
        << eventTrail();
    EXPECT_TRUE(silentOnProgram) << eventTrail();
    ASSERT_TRUE(waitFor([&] { return onProgram("camera-2"); }, 15)) << eventTrail();
    ASSERT_TRUE(failedOverAt);
    // On the receiver's clock, which runs with real time: never before the 3 s, and three more
    // looks of its watchdog allowed for a loaded machine.
    const double delay = *failedOverAt - receiver->freshness.mutedAt["camera-1"];
    std::cout << "measured: replaced " << delay << " s after the mute\n";
    EXPECT_GE(delay, RoomReceiver::failoverSilence);
    EXPECT_LE(delay, RoomReceiver::failoverSilence + 4 * RoomReceiver::staleFrameCheckInterval);
    EXPECT_TRUE(logged("auto failover camera-1\u2192camera-2")) << eventTrail();

    step("camera-1", "camera-on");
    EXPECT_TRUE(awaitLogged("auto return to camera-1", 15)) << eventTrail();
    EXPECT_TRUE(onProgram("camera-1"));
    const auto unmuted = frames("camera-1");
    EXPECT_TRUE(waitFor([&] { return frames("camera-1") > unmuted + 10; }, 15)) << eventTrail();
}

// The ends of a phone's session: a blocked one is removed again at once, the room service's
// removal and a second join of the same identity end the page's session with their reasons.
TEST_F(SDKBrowserReceiverTest, ABlockedRemovedOrReplacedPhoneHearsWhyItsSessionEnded) {
    if (!inside)
        return;
    store->blockCamera("camera-9");
    openPhone(phoneToken("camera-9"), "camera-9");
    EXPECT_TRUE(awaitLogged("refused blocked participant: camera-9", 20)) << eventTrail();
    const auto blocked = awaitReport("disconnected camera-9 ", 15);
    EXPECT_EQ(blocked.value_or("none"), "disconnected camera-9 PARTICIPANT_REMOVED");
    EXPECT_EQ(frames("camera-9"), 0u);

    ASSERT_TRUE(openCameraPhone("camera-4")) << eventTrail();
    const auto [status, body] =
        twirp("RemoveParticipant", {{"room", "lumetra-room"}, {"identity", "camera-4"}});
    EXPECT_EQ(status, "200") << body;
    const auto removed = awaitReport("disconnected camera-4 ", 15);
    EXPECT_EQ(removed.value_or("none"), "disconnected camera-4 PARTICIPANT_REMOVED");
    EXPECT_TRUE(awaitLogged("participant left: camera-4", 10)) << eventTrail();

    // The same phone from a second tab: the first tab's session ends as a duplicate, the
    // receiver keeps the camera and takes the new tab's frames.
    ASSERT_TRUE(openCameraPhone("camera-5")) << eventTrail();
    const auto firstSID = joinedSID("camera-5");
    openPhone(phoneToken("camera-5"), "camera-5-again");
    const auto replaced = awaitReport("disconnected camera-5 ", 20);
    EXPECT_EQ(replaced.value_or("none"), "disconnected camera-5 DUPLICATE_IDENTITY");
    EXPECT_TRUE(awaitLogged("participant replaced: camera-5", 20)) << eventTrail();
    const auto secondSID = joinedSID("camera-5", 1);
    EXPECT_FALSE(secondSID.empty());
    EXPECT_NE(secondSID, firstSID);
    step("camera-5-again", "camera-on");
    ASSERT_TRUE(awaitReport("camera-on camera-5-again ", 30));
    const auto before = frames("camera-5");
    EXPECT_TRUE(waitFor([&] { return frames("camera-5") > before + 10; }, 20)) << eventTrail();
    EXPECT_EQ(listedIdentities(), (std::vector<std::string>{"camera-5", "mac-receiver"}));
}

// A phone whose signalling is cut asks to resume, is refused and rejoins in full; one whose
// session ended with Janus rejoins once Janus answers again. Each time its camera comes back
// on program.
TEST_F(SDKBrowserReceiverTest, APhoneRejoinsAfterItsSignallingIsCutAndAfterJanusIsKilled) {
    if (!inside)
        return;
    ASSERT_TRUE(openCameraPhone("camera-1")) << eventTrail();
    ASSERT_TRUE(waitFor([&] { return onProgram("camera-1"); }, 15)) << receiver->status();
    const auto firstSID = listedSID("camera-1");
    ASSERT_EQ(firstSID, joinedSID("camera-1"));

    // Its WebSocket, and an idle HTTP connection of its validation where one is kept.
    ASSERT_GE(cutPagesSignalling(), 1);
    ASSERT_TRUE(awaitReport("reconnected camera-1", 30));
    // The SDK tried a resume first (its signal reconnection), was refused, and reconnected in
    // full: a new participant of a new SID.
    const auto lines = reportLines();
    const auto at = [&](const std::string& text) {
        return std::ranges::find(lines, text) - lines.begin();
    };
    EXPECT_LT(at("signal-reconnecting camera-1"), at("reconnecting camera-1"));
    EXPECT_LT(at("reconnecting camera-1"), at("reconnected camera-1"));
    std::string rejoinedSID;
    EXPECT_TRUE(waitFor(
        [&] {
            rejoinedSID = listedSID("camera-1");
            return !rejoinedSID.empty() && rejoinedSID != firstSID;
        },
        10))
        << rejoinedSID;
    auto before = frames("camera-1");
    EXPECT_TRUE(
        waitFor([&] { return frames("camera-1") > before + 10 && onProgram("camera-1"); }, 30))
        << eventTrail();

    const pid_t first = janus.manager->state().pid;
    linkUp = false;
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(awaitLogged("room state: disconnected", 10)) << eventTrail();
    ASSERT_TRUE(
        waitFor([&] { return janus.running() && janus.manager->state().pid != first; }, 20));
    link->connect(janus.access);
    ASSERT_TRUE(waitFor([&] { return linkUp.load(); }, 10));
    const auto answered = Clock::now();
    before = frames("camera-1");
    ASSERT_TRUE(waitFor(
        [&] {
            // The manager's ready cuts the receiver's own wait short, as the application
            // wires it.
            if (receiver->dialBackoffPending())
                receiver->reconnectNow();
            return frames("camera-1") > before && onProgram("camera-1");
        },
        40))
        << statusTrail() << eventTrail();
    const double back = std::chrono::duration<double>(Clock::now() - answered).count();
    std::cout << "measured: the phone's frames back " << back << " s after Janus answered\n";
    // The aim is 5 s; the SDK's own retries wait up to 7 s apart, and a loaded machine more.
    EXPECT_LT(back, 20.0);
    EXPECT_TRUE(awaitReport("reconnected camera-1", 5, 1));
    EXPECT_NE(listedSID("camera-1"), rejoinedSID);
    // Both ends asked it to come back: it never heard that its session was over.
    EXPECT_EQ(countReports("disconnected camera-1"), 0u);
}

// A phone's own reports on the control topic pass the bridge the application installs: its
// battery and capture sizes reach the receiver's maps under its identity, and in one second its
// eleventh message is refused, logged once. The bridge's limits run on a clock the test holds.
TEST_F(SDKBrowserReceiverTest, APhonesReportsReachTheReceiversMapsWithinItsRateLimit) {
    if (!inside)
        return;
    double bridgeNow = 1000;
    testing::LogCapture logs;
    testing::ReceiverControlHarness control(
        receiver, janus.queue, [&] { return bridgeNow; }, folder.path());
    openPhone(phoneToken("camera-1"), "camera-1");
    ASSERT_TRUE(awaitReport("connected lumetra-room camera-1 ")) << eventTrail();
    std::uint64_t sent = 0;
    const auto send = [&](const std::string& text, int times) {
        sent += std::uint64_t(times);
        step("camera-1", "repeat " + std::to_string(times) + " lumetra-control " + text);
        return waitFor([&] { return control.messagesTaken() >= sent; }, 20);
    };

    ASSERT_TRUE(send(R"({"action":"battery","level":42,"charging":true})", 1));
    ASSERT_TRUE(receiver->batteryByIdentity.contains("camera-1"));
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-1").level, 42);
    EXPECT_TRUE(receiver->batteryByIdentity.at("camera-1").charging);
    testing::json sizes = testing::json::array();
    for (int i = 1; i <= 40; ++i)
        sizes.push_back({{"width", 100 + i}, {"height", 50 + i}, {"label", std::to_string(i)}});
    ASSERT_TRUE(send(testing::json{{"action", "capabilities"}, {"captureSizes", sizes}}.dump(), 1));
    ASSERT_TRUE(receiver->captureOptionsByIdentity.contains("camera-1"));
    EXPECT_EQ(receiver->captureOptionsByIdentity.at("camera-1").size(), 32u);

    // Thirteen reports in a fresh second: the first ten are taken, the rest refused.
    bridgeNow += 2;
    ASSERT_TRUE(send(R"({"action":"battery","level":$i})", 13));
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-1").level, 10);
    EXPECT_EQ(logs.count(LogCategory::control, "from camera-1: rate limited"), 1u);
}

}  // namespace
}  // namespace lumetra
