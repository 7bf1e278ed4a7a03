/*
 * Checks the receiver's list of playback cameras: which frame is the program, who is told of it,
 * and what remains once a camera is unregistered. Frames are told apart by their width, so an
 * expected number names the exact frame. Registering returns a number that grows with each
 * registration, and unregistering with an older number is ignored. Cameras that leave go onto a
 * bounded list of retired identities.
 */
#include "Receiver/RoomReceiver.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

Image frame(double width) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, 1});
}

// No image counts as width 0, which none of the frames here has, so a missing picture fails the
// comparison instead of crashing.
double widthOf(const std::optional<Image>& image) {
    return image ? image->extent().width : 0;
}

TEST(RoomReceiver, TheProgramIsTheActiveCamerasNewestFrameAndItsTapsHearOfEachFrame) {
    auto receiverPtr = testing::makeTestReceiver();
    RoomReceiver& receiver = *receiverPtr;
    int changes = 0;
    auto subscription = receiver.objectWillChange().connect([&] { ++changes; });
    EXPECT_EQ(receiver.registerPlaybackIdentity("clip:1", "Clip", false), 1);
    EXPECT_EQ(receiver.registerPlaybackIdentity("demo-source", "Demo", true), 2);
    // The second registration also changes the program camera and the status.
    EXPECT_EQ(changes, 4);
    std::vector<std::string> heard;
    // The address is the tap's key and is what removes it later; the tap is also free to write to
    // the vector.
    receiver.setProgramFrameTap(&heard, [&] { heard.push_back("preview"); });
    EXPECT_EQ(receiver.activeCameraIdentity(), "demo-source");
    EXPECT_EQ(receiver.connectedIdentities(),
              (CameraReceiver::IdentitySet{"clip:1", "demo-source"}));
    EXPECT_FALSE(receiver.hasProgramSignal());

    receiver.receiveFrame(frame(10), "clip:1");
    EXPECT_TRUE(heard.empty()) << "not the program camera";
    receiver.receiveFrame(frame(20), "demo-source");
    receiver.receiveFrame(frame(30), "nobody");  // not registered: dropped
    EXPECT_EQ(heard, (std::vector<std::string>{"preview"}));
    EXPECT_EQ(widthOf(receiver.latestImage()), 20);
    EXPECT_TRUE(receiver.hasProgramSignal());
    // Slots count from 1 over the camera list.
    EXPECT_EQ(widthOf(receiver.latestImage(1)), 10);
    EXPECT_EQ(widthOf(receiver.latestImage(2)), 20);
    EXPECT_EQ(receiver.latestImage(0), std::nullopt);
    EXPECT_EQ(receiver.latestImage(3), std::nullopt);

    // A tap that removes itself while the taps are told.
    receiver.setProgramFrameTap(&changes, [&] { receiver.removeProgramFrameTap(&changes); });
    receiver.receiveFrame(frame(21), "demo-source");
    receiver.receiveFrame(frame(22), "demo-source");
    // One entry from before plus one each for widths 21 and 22. The tap that erased itself during
    // the first of these must not make the other miss a call.
    EXPECT_EQ(heard.size(), 3u);
    receiver.removeProgramFrameTap(&heard);
    receiver.receiveFrame(frame(23), "demo-source");
    EXPECT_EQ(heard.size(), 3u);
}

TEST(RoomReceiver, UnregisteringRetiresTheCameraUnlessItWasRegisteredAgain) {
    auto receiverPtr = testing::makeTestReceiver();
    RoomReceiver& receiver = *receiverPtr;
    const auto first = receiver.registerPlaybackIdentity("demo-source", "Demo", true);
    // Replaces the first registration under the same identity, so the number in first is now out
    // of date.
    const auto second = receiver.registerPlaybackIdentity("demo-source", "Demo", true);
    receiver.receiveFrame(frame(20), "demo-source");
    // A rename keeps the registration that the unregistrations below are matched against.
    receiver.setDisplayName("demo-source", "Renamed");
    EXPECT_EQ(receiver.displayName("demo-source"), "Renamed");

    receiver.unregisterPlaybackIdentity("demo-source", first);  // an older registration
    EXPECT_TRUE(receiver.playbackIdentities().contains("demo-source"));
    EXPECT_TRUE(receiver.retiredPlaybackIdentities().empty());

    receiver.unregisterPlaybackIdentity("demo-source", second);
    EXPECT_FALSE(receiver.playbackIdentities().contains("demo-source"));
    EXPECT_EQ(receiver.retiredPlaybackIdentities(), (std::vector<std::string>{"demo-source"}));
    EXPECT_EQ(receiver.activeCameraIdentity(), std::nullopt);
    EXPECT_EQ(receiver.latestImage(), std::nullopt);
    EXPECT_EQ(receiver.displayName("demo-source"), std::nullopt);
    // Naming an identity that is no longer registered is ignored and does not bring it back.
    receiver.setDisplayName("demo-source", "Renamed");
    EXPECT_EQ(receiver.displayName("demo-source"), std::nullopt);

    // Registering again takes it off the retired list; the newest 64 retired are kept, each
    // once, newest last.
    receiver.registerPlaybackIdentity("demo-source", "Demo", false);
    EXPECT_TRUE(receiver.retiredPlaybackIdentities().empty());
    for (int i = 0; i < 70; ++i) {
        const auto name = "clip:" + std::to_string(i);
        receiver.registerPlaybackIdentity(name, name, false);
        // With no number given, whichever registration is current ends.
        receiver.unregisterPlaybackIdentity(name, std::nullopt);
    }
    // After the loop the list holds clip:6 to clip:69, which is 64. Retiring clip:10 once more
    // moves it to the end without adding an entry, so nothing falls off and clip:6 stays in front.
    receiver.unregisterPlaybackIdentity("clip:10", std::nullopt);
    const auto& retired = receiver.retiredPlaybackIdentities();
    ASSERT_EQ(retired.size(), RoomReceiver::retiredCapacity);
    EXPECT_EQ(retired.front(), "clip:6");
    EXPECT_EQ(retired.back(), "clip:10");
    EXPECT_EQ(std::count(retired.begin(), retired.end(), "clip:10"), 1);
}

}  // namespace
}  // namespace lumetra
