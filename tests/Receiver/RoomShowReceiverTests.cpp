/*
 * Feeds frames into a room receiver and reads the results through the show receiver built on top
 * of it. The two work on the same state, so a pause or cut made through the show receiver is
 * visible in the room receiver. The frame rate moves only when a test advances the manual queue's
 * time.
 */
#include "Receiver/RoomShowReceiver.h"
#include "TestSupport/TestReceiver.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// The crop gives the white image its size, which comes back later as the camera's recording canvas
// hint.
Image frame(double width, double height) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, height});
}

// Two local cameras, "a" the program camera, on a manual main queue.
class RoomShowReceiverTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);
    std::unique_ptr<RoomShowReceiver> show;

    // This thread becomes the main one before the cameras are registered, and both cameras exist
    // before the show receiver is built.
    void SetUp() override {
        queue->adoptCurrentThread();
        receiver->registerPlaybackIdentity("a", "Camera A", true);
        receiver->registerPlaybackIdentity("b", "Camera B", false);
        show = std::make_unique<RoomShowReceiver>(receiver);
    }
};

TEST_F(RoomShowReceiverTest, TheRateIsTheFramesOfTheLastOneSecondTick) {
    // The frames alternate, 15 for each camera, and the rate adds them up. The frame for the
    // unregistered "nobody" is not counted, so the total stays at 30. A tick starts a new count:
    // 30, then 1, then 0.
    for (int i = 0; i < 30; ++i) {
        receiver->receiveFrame(frame(4, 2), i % 2 ? "a" : "b");
    }
    receiver->receiveFrame(frame(4, 2), "nobody");
    EXPECT_EQ(show->fps(), 0) << "no tick yet";
    queue->advance(1.0);
    EXPECT_EQ(show->fps(), 30);
    EXPECT_EQ(show->framesReceived(), 30u);
    receiver->receiveFrame(frame(4, 2), "a");
    queue->advance(1.0);
    EXPECT_EQ(show->fps(), 1);
    queue->advance(1.0);
    EXPECT_EQ(show->fps(), 0);
    EXPECT_EQ(show->recordingCanvasHint("a"), (Size{4, 2}));
    EXPECT_EQ(show->recordingCanvasHint("zz"), std::nullopt);
    EXPECT_FALSE(show->isConnected());
}

TEST_F(RoomShowReceiverTest, PausedTheProgramHasNoPictureAndFramesAreIgnoredUntilResumed) {
    receiver->receiveFrame(frame(4, 2), "a");
    ASSERT_TRUE(receiver->hasProgramSignal());
    show->pause();
    EXPECT_EQ(show->mode(), ShowReceiver::Mode::paused);
    // Pausing clears the picture that was already there. The frame sent while paused is not
    // counted either, so framesReceived() stays at 1.
    EXPECT_FALSE(receiver->hasProgramSignal());
    receiver->receiveFrame(frame(4, 2), "a");
    EXPECT_FALSE(receiver->hasProgramSignal());
    EXPECT_EQ(show->framesReceived(), 1u);
    // The cameras and the program camera stay.
    EXPECT_EQ(show->orderedCameraIDs(false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(show->activeCameraIdentity(), "a");
    show->resume();
    EXPECT_EQ(show->mode(), ShowReceiver::Mode::running);
    receiver->receiveFrame(frame(4, 2), "a");
    EXPECT_TRUE(receiver->hasProgramSignal());
}

TEST_F(RoomShowReceiverTest, SlotNamesComeFromTheReceiversStore) {
    EXPECT_EQ(show->slotDisplayName("camera-1"), std::nullopt);
    receiver->pairedDevices()->registerJoined("camera-1");
    receiver->pairedDevices()->updateMetadata("camera-1", "Stage left", {});
    EXPECT_EQ(show->slotDisplayName("camera-1"), "Stage left");
    EXPECT_EQ(show->slotDisplayName("a"), std::nullopt) << "a local camera has no slot";
}

TEST_F(RoomShowReceiverTest, CutsMakeTheProgramCamera) {
    show->setCameraProgram({"b"}, "b", ShowReceiver::CameraTransition::dissolve);
    // Even with a dissolve asked for, the program camera has changed when the call returns; the
    // queue isn't run before this check.
    EXPECT_EQ(show->activeCameraIdentity(), "b");
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{"b"});
    EXPECT_EQ(show->playbackDisplayName("b"), "Camera B");
    show->clearActiveCameraState();
    EXPECT_EQ(show->activeCameraIdentity(), std::nullopt);
}

}  // namespace
}  // namespace lumetra
