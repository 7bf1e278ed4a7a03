// The phone SDK's own client (the pinned package's UMD bundle) in headless Chromium with the fake
// camera, as the phone: it joins through the front, publishes into a real Janus, and the
// application's room client decodes its frames. Everything meets on the network host's address
// inside a network namespace of the test's own, as Janus offers no loopback candidates.
#include "Room/BrowserRoomFixture.h"

#include <gtest/gtest.h>

#include <chrono>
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
    EXPECT_TRUE(renderer->await(before + 60, 15));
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
        ASSERT_TRUE(refused) << c.tag;
        EXPECT_EQ(*refused, std::string("refused ") + c.tag +
                                " NotAllowed could not establish signal connection: " + c.reason);
    }
    EXPECT_FALSE(delegate->await("joined ", 0.5));
}

}  // namespace
}  // namespace lumetra
