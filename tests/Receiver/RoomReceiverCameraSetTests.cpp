/*
 * Checks how the receiver's set of program cameras changes through mixing, toggling, pausing and
 * forgetting, and which camera becomes primary after each step. The fixture registers three
 * playback cameras; tests add remote or local ones where the kind matters. The steps within a test
 * build on one another, so each expectation depends on the set left by the step before.
 */
#include "Receiver/RoomReceiver.h"
#include "RoomFront/RoomServiceClient.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

// Stands in for the room service: it notes each removal and completes within the call, and it
// lists an empty room.
class RecordingAdmin final : public RoomParticipantRemoving {
public:
    std::vector<std::pair<std::string, std::string>> removed;
    void removeParticipant(const std::string& room, const std::string& identity,
                           RemoveCompletion completion) override {
        removed.emplace_back(room, identity);
        completion({});
    }
    void listParticipants(const std::string&, ListCompletion completion) override {
        completion(std::vector<std::string>{});
    }
};

class RoomReceiverCameraSetTest : public testing::ProgramReceiverFixture {
protected:
    RoomReceiverCameraSetTest() {
        // The cameras are registered without being made active. Their order matters, as "a" is the
        // first to be promoted when a primary goes away.
        for (const auto& identity : {"a", "b", "c"}) {
            receiver->registerPlaybackIdentity(identity, identity, false);
        }
    }
};

TEST_F(RoomReceiverCameraSetTest, TheMixKeepsReceivableCamerasAndTogglesWithADissolve) {
    // The repeated "b" is dropped and the first place kept, so the set is b, a with b as primary.
    // An identity nobody registered is dropped as well, which can leave the set empty.
    receiver->setCameraMix({"b", "a", "b"});
    EXPECT_EQ(receiver->activeCameraIdentities(), (Ids{"b", "a"}));
    EXPECT_EQ(receiver->activeIdentity(), "b");
    receiver->setCameraMix({"nobody"});
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());

    // An empty program set with a named primary (the receiver paused) starts from it.
    receiver->setCameraProgram({"a"}, "a");
    receiver->pause();
    // Pausing emptied the set but kept the name of the primary, so the toggle works on {a} and
    // gives {a, c}, not {c} alone.
    receiver->toggleCameraInMix("c");
    EXPECT_EQ(receiver->activeCameraIdentities(), (Ids{"a", "c"}));
    EXPECT_EQ(receiver->activeIdentity(), "a");
    receiver->resume();
    // Back to "a" alone, and with a frame fed, so that toggling "c" in has a picture to dissolve
    // from.
    receiver->setCameraProgram({"a"}, "a");
    feed("a");
    receiver->toggleCameraInMix("c");
    EXPECT_TRUE(receiver->hasCameraTransition()) << "a dissolve";

    receiver->toggleCameraInMix("nobody");
    EXPECT_EQ(receiver->activeCameraIdentities(), (Ids{"a", "c"}));
    receiver->toggleCameraInMix("a");
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"c"});
    // Taking out the last camera does not leave the program empty: the choice falls on "a", the
    // first of those available.
    receiver->toggleCameraInMix("c");
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"a"}) << "the next available camera";
}

TEST_F(RoomReceiverCameraSetTest, PausingDropsThePictureAndPausingThePrimaryPromotesAnother) {
    joinRemote("camera-1");
    receiver->setCameraProgram({"camera-1"}, "camera-1");
    feed("camera-1");
    // A camera's pause drops its video subscription and its frames, so the version is back at 0,
    // while the connection and its place in the ordered list stay.
    receiver->togglePauseCamera("camera-1");
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-1")) << "still connected";
    EXPECT_FALSE(receiver->subscribedVideoTrackIdentities.contains("camera-1"));
    EXPECT_TRUE(receiver->sourceStatusByIdentity.at("camera-1").is(SourceStatus::Case::paused));
    EXPECT_EQ(receiver->frameVersion("camera-1"), 0u);
    EXPECT_EQ(receiver->activeIdentity(), "a");
    EXPECT_EQ(receiver->orderedCameraIDsIncludingPaused(), (Ids{"a", "b", "c", "camera-1"}));

    // Resuming one camera while the receiver is paused resumes the receiver.
    receiver->togglePauseCamera("b");
    receiver->pause();
    // "b" is paused both by itself and through the receiver here. One toggle lifts both.
    receiver->togglePauseCamera("b");
    EXPECT_EQ(receiver->mode(), RoomReceiver::Mode::running);
    EXPECT_TRUE(receiver->canReceiveFrames("b"));
}

TEST_F(RoomReceiverCameraSetTest, ForgettingABrowserCameraBlocksAndRemovesIt) {
    auto admin = std::make_shared<RecordingAdmin>();
    receiver->roomAdmin = admin;
    store->registerJoined("camera-21");
    joinRemote("camera-21");
    receiver->setCameraProgram({"a"}, "a");
    // Copied now because the deletion removes the slot, and the status is compared with this name
    // afterwards.
    const auto name = store->slot("camera-21")->displayName;

    receiver->deleteCamera("camera-21");
    EXPECT_TRUE(store->blockedIdentities().contains("camera-21"));
    EXPECT_EQ(store->slot("camera-21"), nullptr);
    EXPECT_FALSE(receiver->connectedIdentities().contains("camera-21"));
    EXPECT_FALSE(receiver->canReceiveFrames("camera-21"));
    EXPECT_EQ(receiver->status(), "Forgot " + name);
    EXPECT_EQ(receiver->activeIdentity(), "a");
    // The queue is drained before the room removal is checked; the block, slot and status above
    // hold without that.
    queue->runUntilIdle();
    ASSERT_EQ(admin->removed.size(), 1u);
    EXPECT_EQ(admin->removed[0],
              (std::pair<std::string, std::string>{"lumetra-room", "camera-21"}));

    // A camera of this computer is not blocked; forgetting the program camera hands on.
    receiver->localVideoSources["usb-1"] = testing::idleLocalSource("usb-1", *queue);
    receiver->sourceStatusByIdentity["usb-1"] = SourceStatus::online();
    receiver->setCameraProgram({"usb-1"}, "usb-1");
    // An entry in localVideoSources makes this a camera of the computer. It has no slot either, so
    // the status falls back to its identity.
    receiver->deleteCamera("usb-1");
    EXPECT_FALSE(store->blockedIdentities().contains("usb-1"));
    EXPECT_EQ(receiver->activeIdentity(), "a");
    EXPECT_EQ(receiver->status(), "Forgot usb-1");
}

}  // namespace
}  // namespace lumetra
