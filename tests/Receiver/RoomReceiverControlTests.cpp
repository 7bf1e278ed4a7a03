#include "Receiver/RoomReceiverControl.h"
#include "TestSupport/TestReceiver.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "Receiver/RoomShowReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using Strings = std::vector<std::string>;
using Transition = ReceiverControlling::CameraTransition;

// Three local cameras registered in order; "a" is the program camera.
class RoomReceiverControlTest : public ::testing::Test {
protected:
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver();
    RoomReceiverControl control{receiver};
    int changes = 0;
    Subscription subscription;

    void SetUp() override {
        receiver->registerPlaybackIdentity("a", "Camera A", true);
        receiver->registerPlaybackIdentity("b", "Camera B", false);
        receiver->registerPlaybackIdentity("c", "Camera C", false);
        subscription = control.activeCameraChanges().connect([this] { ++changes; });
    }
};

TEST_F(RoomReceiverControlTest, ProgramAndMixFollowTheCommands) {
    EXPECT_EQ(control.activeCameraIdentity(), "a");
    EXPECT_EQ(control.activeCameraIdentities(), Strings{"a"});
    EXPECT_EQ(control.orderedCameraIDs(false), (Strings{"a", "b", "c"}));
    EXPECT_EQ(control.playbackDisplayName("b"), "Camera B");
    EXPECT_EQ(control.health("b"), ReceiverControlling::CameraHealth::ok);
    EXPECT_EQ(control.health("zz"), std::nullopt);

    control.setCameraProgram({"b", "c"}, "c", Transition::dissolve);
    EXPECT_EQ(control.activeCameraIdentity(), "c");
    EXPECT_EQ(control.activeCameraIdentities(), (Strings{"b", "c"}));
    // The program camera's frames are the program picture.
    receiver->receiveFrame(Image::constantColor(Color::white()).cropped({0, 0, 2, 2}), "c");
    EXPECT_TRUE(receiver->hasProgramSignal());

    // Only cameras that deliver frames join a mix; the first is primary.
    control.setCameraMix({"zz", "a", "b"}, Transition::cut);
    EXPECT_EQ(control.activeCameraIdentities(), (Strings{"a", "b"}));
    EXPECT_EQ(control.activeCameraIdentity(), "a");
    control.toggleCameraInMix("a");
    EXPECT_EQ(control.activeCameraIdentities(), Strings{"b"});
    EXPECT_EQ(control.activeCameraIdentity(), "b");
    control.toggleCameraInMix("c");
    EXPECT_EQ(control.activeCameraIdentities(), (Strings{"b", "c"}));
    EXPECT_EQ(control.activeCameraIdentity(), "b");

    control.clearActiveCameraState();
    EXPECT_EQ(control.activeCameraIdentity(), std::nullopt);
    EXPECT_TRUE(control.activeCameraIdentities().empty());
    EXPECT_EQ(changes, 5);
}

TEST_F(RoomReceiverControlTest, PausingTheProgramCameraHandsTheProgramOn) {
    control.togglePauseCamera("a");
    EXPECT_EQ(control.pausedIdentities(), (ReceiverControlling::IdentitySet{"a"}));
    EXPECT_FALSE(control.canReceiveFrames("a"));
    EXPECT_EQ(control.orderedCameraIDs(false), (Strings{"b", "c"}));
    EXPECT_EQ(control.orderedCameraIDsIncludingPaused(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(control.activeCameraIdentity(), "b");
    EXPECT_EQ(changes, 1);

    // A camera outside the program pauses without touching it; unpausing changes no program.
    control.togglePauseCamera("c");
    control.togglePauseCamera("a");
    EXPECT_EQ(control.pausedIdentities(), (ReceiverControlling::IdentitySet{"c"}));
    EXPECT_EQ(control.activeCameraIdentity(), "b");
    EXPECT_EQ(changes, 1);
    control.togglePauseCamera("unknown");
    EXPECT_EQ(control.pausedIdentities().size(), 1u);

    // Every camera paused: no program camera is left.
    control.togglePauseCamera("a");
    control.togglePauseCamera("b");
    EXPECT_EQ(control.activeCameraIdentity(), std::nullopt);
    EXPECT_TRUE(control.activeCameraIdentities().empty());

    // A camera that leaves keeps its paused mark: it comes back paused.
    receiver->unregisterPlaybackIdentity("b", std::nullopt);
    EXPECT_TRUE(control.pausedIdentities().contains("b"));
}

TEST_F(RoomReceiverControlTest, AProgramCameraThatLeavesHandsOverToTheRestOfTheSet) {
    control.setCameraProgram({"a", "b"}, "a", Transition::cut);
    receiver->unregisterPlaybackIdentity("a", std::nullopt);
    EXPECT_EQ(control.activeCameraIdentity(), "b");
    EXPECT_EQ(control.activeCameraIdentities(), Strings{"b"});
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// A recording played back as a camera is left out unless playback is asked for, in both the
// control's list and the show's, so no picker, command or director offers it.
TEST(RoomReceiverPlaybackCameras, ClipIdentitiesOnlyWithPlayback) {
    auto receiver = testing::makeTestReceiver();
    receiver->registerPlaybackIdentity("a", "Camera A", true);
    receiver->registerPlaybackIdentity("clip:0A1B2C3D", "CLIP \u00b7 Output", false);
    receiver->registerPlaybackIdentity("b", "Camera B", false);
    RoomReceiverControl control{receiver};
    RoomShowReceiver show{receiver};
    EXPECT_EQ(control.orderedCameraIDs(false), (Strings{"a", "b"}));
    EXPECT_EQ(control.orderedCameraIDs(true), (Strings{"a", "b", "clip:0A1B2C3D"}));
    EXPECT_EQ(show.orderedCameraIDs(false), (Strings{"a", "b"}));
    EXPECT_EQ(show.orderedCameraIDs(true), (Strings{"a", "b", "clip:0A1B2C3D"}));
}

}  // namespace
}  // namespace lumetra
