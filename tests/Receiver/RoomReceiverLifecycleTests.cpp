/*
 * Checks the receiver's own state without a running session: its defaults, pause and resume, which
 * cameras may be on program, stepping between them, zoom, placeholder texts and capture sizes.
 * Local playback identities serve as cameras, and what a session would fill in, such as subscribed
 * tracks and source status, is written straight into the receiver's members. Pausing empties the
 * program set but keeps the primary's name, and resuming rebuilds the set from that name, so the
 * two calls have to be read together.
 */
#include "Receiver/RoomReceiver.h"

#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Strings = std::vector<std::string>;

// One unit high and as wide as asked: these tests need a picture to arrive and do not look at its
// content.
Image frame(double width) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, 1});
}

class RoomReceiverLifecycleTest : public ::testing::Test {
protected:
    // Declared before the receiver because members are initialised in this order and
    // makeTestReceiver takes the queue. Swapped, it would be handed a pointer that is not yet
    // built.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);

    // Runs after the members are built and before the test body, so the receiver already exists
    // when the queue adopts the thread.
    void SetUp() override { queue->adoptCurrentThread(); }
};

TEST_F(RoomReceiverLifecycleTest, StartsIdleRunningWithTheDefaultsOfItsState) {
    EXPECT_EQ(receiver->status(), "Idle");
    EXPECT_EQ(receiver->mode(), RoomReceiver::Mode::running);
    EXPECT_FALSE(receiver->isConnected());
    EXPECT_TRUE(receiver->hasNetwork());
    EXPECT_EQ(receiver->remoteZoomScale(), 1.0);
    // A dash stands in for an address that is not known yet, so these are not empty strings.
    EXPECT_EQ(receiver->bonjourHost(), "\u2014");
    EXPECT_EQ(receiver->lanIP(), "\u2014");
    EXPECT_EQ(receiver->serverURL(), "\u2014");
    EXPECT_EQ(receiver->roomName, "lumetra-room");
    EXPECT_EQ(receiver->pendingSlotIdentity(), "camera-1");
    EXPECT_TRUE(receiver->webCameraActivity.isActive());
    // The hook can be called though nobody has set it: its default answers no. A test that needs a
    // held program replaces it.
    EXPECT_FALSE(receiver->isProgramHeld());
}

TEST_F(RoomReceiverLifecycleTest, ModesAndTransitionsReadAndWriteTheirRawValues) {
    for (auto mode : {RoomReceiver::Mode::running, RoomReceiver::Mode::paused}) {
        EXPECT_EQ(RoomReceiver::modeFromRawValue(RoomReceiver::modeRawValue(mode)), mode);
    }
    EXPECT_EQ(RoomReceiver::modeRawValue(RoomReceiver::Mode::paused), "paused");
    EXPECT_EQ(RoomReceiver::transitionRawValue(CameraTransition::dissolve), "dissolve");
    EXPECT_EQ(RoomReceiver::transitionFromRawValue("flash"), CameraTransition::flash);
    // Matching is exact about case, so the capital letter is enough to refuse the name. Unknown
    // text gives no value instead of falling back to a default.
    EXPECT_EQ(RoomReceiver::transitionFromRawValue("Cut"), std::nullopt);
    EXPECT_EQ(RoomReceiver::modeFromRawValue(""), std::nullopt);
}

TEST_F(RoomReceiverLifecycleTest, PauseDropsTheProgramSetAndPicturesAndResumePutsAPlaybackBack) {
    receiver->registerPlaybackIdentity("demo-source", "Demo", true);
    receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    receiver->receiveFrame(frame(8), "demo-source");
    ASSERT_TRUE(receiver->hasProgramSignal());
    // Later checks are relative to this number, whatever it starts at. A real change of mode adds
    // one: pause makes it +1, the repeated pause adds nothing, and resume makes it +2.
    const auto generation = receiver->lifecycleGeneration();

    receiver->pause();
    EXPECT_EQ(receiver->mode(), RoomReceiver::Mode::paused);
    EXPECT_EQ(receiver->status(), "Paused");
    EXPECT_EQ(receiver->lifecycleGeneration(), generation + 1);
    EXPECT_FALSE(receiver->webCameraActivity.isActive());
    EXPECT_FALSE(receiver->hasProgramSignal());
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());
    EXPECT_EQ(receiver->activeCameraIdentity(), "demo-source") << "the primary stays named";
    EXPECT_TRUE(receiver->latestFrames().empty());
    receiver->receiveFrame(frame(8), "demo-source");
    EXPECT_FALSE(receiver->hasProgramSignal()) << "frames are ignored while paused";
    // The cameras of this computer stay registered and counted.
    EXPECT_EQ(receiver->connectedIdentities(),
              (CameraReceiver::IdentitySet{"clip:1", "demo-source"}));
    receiver->pause();
    EXPECT_EQ(receiver->lifecycleGeneration(), generation + 1) << "a second pause is nothing";

    receiver->resume();
    EXPECT_EQ(receiver->mode(), RoomReceiver::Mode::running);
    EXPECT_EQ(receiver->lifecycleGeneration(), generation + 2);
    EXPECT_TRUE(receiver->webCameraActivity.isActive());
    // The set is rebuilt from the primary's name that survived the pause. clip:1 is still
    // registered too, but it was not the primary and stays off.
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"demo-source"});
    EXPECT_EQ(receiver->status(), "Receiving Demo");
    // The stored pictures were dropped by the pause, so a new frame is delivered before a signal
    // is expected.
    receiver->receiveFrame(frame(8), "demo-source");
    EXPECT_TRUE(receiver->hasProgramSignal());
}

TEST_F(RoomReceiverLifecycleTest, ResumeLeavesTheProgramEmptyWhenThePrimaryWentAway) {
    receiver->registerPlaybackIdentity("clip:1", "Clip", true);
    receiver->pause();
    // The camera leaves when the program set is already empty, so its kept name must be forgotten
    // as well. Otherwise resume would put a camera on program that is gone.
    receiver->unregisterPlaybackIdentity("clip:1", std::nullopt);
    receiver->resume();
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());
    EXPECT_EQ(receiver->activeCameraIdentity(), std::nullopt);
    EXPECT_EQ(receiver->status(), "Idle");
}

TEST_F(RoomReceiverLifecycleTest, TheProgramKeepsReceivableCamerasOnceAndNamesWhatItShows) {
    receiver->registerPlaybackIdentity("a", "Camera A", false);
    receiver->registerPlaybackIdentity("b", "Camera B", false);
    receiver->registerPlaybackIdentity("c", "Camera C", false);
    receiver->togglePauseCamera("c");

    // Of the five entries two remain, in the order asked for: nobody is unknown, the second b is a
    // duplicate and c is paused, which leaves b and a.
    receiver->setCameraProgram({"b", "nobody", "a", "b", "c"}, "b", CameraTransition::dissolve);
    EXPECT_EQ(receiver->activeCameraIdentities(), (Strings{"b", "a"}));
    EXPECT_EQ(receiver->activeCameraIdentity(), "b");
    EXPECT_EQ(receiver->activeCameraDisplayName(), "Camera B");
    EXPECT_EQ(receiver->status(), "Mixing 2 cameras");

    // A primary that cannot feed the program gives way to the first that can.
    receiver->setCameraProgram({"a"}, "c");
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"a"});
    EXPECT_EQ(receiver->activeCameraIdentity(), "a");
    EXPECT_EQ(receiver->status(), "Receiving Camera A");

    // Neither name can feed the program, so the request empties it instead of leaving a in place.
    receiver->setCameraProgram({"nobody", "c"}, std::nullopt);
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());
    EXPECT_EQ(receiver->activeCameraIdentity(), std::nullopt);
    EXPECT_EQ(receiver->activeCameraDisplayName(), std::nullopt);
}

TEST_F(RoomReceiverLifecycleTest, WhoMayFeedTheProgram) {
    receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    receiver->registerPlaybackIdentity("usb-1", "USB", false);
    receiver->togglePauseCamera("usb-1");
    // A subscribed video track qualifies a camera without any local registration, and so does an
    // online source status further down.
    receiver->subscribedVideoTrackIdentities = {"camera-1", "camera-2"};
    receiver->pairedDevices()->registerJoined("camera-2");
    receiver->pairedDevices()->blockCamera("camera-2");
    receiver->sourceStatusByIdentity["mac-1"] = SourceStatus::online();
    receiver->sourceStatusByIdentity["mac-2"] = SourceStatus::connecting();
    // Pausing and blocking win over what would otherwise qualify: usb-1 is registered and camera-2
    // has a track, yet both are refused. For mac-2, connecting is not enough.
    const std::vector<std::pair<std::string, bool>> cases{
        {"clip:1", true},   {"usb-1", false} /* paused */,
        {"camera-1", true}, {"camera-2", false} /* blocked */,
        {"mac-1", true},    {"mac-2", false},
        {"nobody", false}};
    for (const auto& [identity, may] : cases) {
        EXPECT_EQ(receiver->canReceiveFrames(identity), may) << identity;
    }
}

TEST_F(RoomReceiverLifecycleTest, CameraStepsWrapOverTheCamerasWithPlayback) {
    receiver->registerPlaybackIdentity("a", "A", true);
    receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    receiver->registerPlaybackIdentity("b", "B", false);
    // The steps follow a, b, clip:1, not the order of registration, because recordings come after
    // the cameras. Three steps forward lead back to a.
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeCameraIdentity(), "b");
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeCameraIdentity(), "clip:1");
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeCameraIdentity(), "a");
    // From the first camera, one step back wraps to the last.
    receiver->activatePreviousCamera();
    EXPECT_EQ(receiver->activeCameraIdentity(), "clip:1");
    // A phone's deactivation hands on to the first other camera in promotion order.
    receiver->deactivateCamera("clip:1");
    EXPECT_EQ(receiver->activeCameraIdentity(), "a");
}

TEST_F(RoomReceiverLifecycleTest, ZoomStaysBetweenOneAndThree) {
    // Twenty steps are more than the range holds, so the loop runs into the limit and the steps
    // after that must change nothing.
    for (int i = 0; i < 20; ++i) {
        receiver->zoomIn();
    }
    EXPECT_EQ(receiver->remoteZoomScale(), 3.0);
    receiver->zoomOut();
    // One step out from 3.0 lands 0.15 lower. This value is calculated and compared with a
    // tolerance, while the two limits are hit exactly.
    EXPECT_NEAR(receiver->remoteZoomScale(), 2.85, 1e-9);
    for (int i = 0; i < 20; ++i) {
        receiver->zoomOut();
    }
    EXPECT_EQ(receiver->remoteZoomScale(), 1.0);
}

TEST_F(RoomReceiverLifecycleTest, ReconnectNowWithNoDialUnderWayDoesNothing) {
    // No redial pending and no connect under way: nothing to cut short, running or paused.
    receiver->reconnectNow();
    receiver->pause();
    receiver->reconnectNow();
    EXPECT_EQ(receiver->status(), "Paused");
    // The call made while paused must not leave a redial waiting, or the receiver would dial
    // although the operator paused it.
    EXPECT_FALSE(receiver->dialBackoffPending());
    // Starting while paused prepares but does not dial.
    receiver->startServerAndPublishPairing();
    EXPECT_EQ(receiver->status(), "Paused");
}

TEST_F(RoomReceiverLifecycleTest, ThePreviewPlaceholderNamesWhatTheOperatorDoesNext) {
    EXPECT_EQ(receiver->previewPlaceholder(false),
              "No cameras paired yet \u2014 open the Cameras card to add one.");
    EXPECT_EQ(receiver->previewPlaceholder(true), "Scan the code with a phone to add a camera");
    receiver->pairedDevices()->registerJoined("camera-1");
    // A joined camera changes the text even though the argument is still true, and the pause below
    // takes precedence over both.
    EXPECT_EQ(receiver->previewPlaceholder(true), "Waiting for a paired camera to publish\u2026");
    receiver->pause();
    EXPECT_EQ(receiver->previewPlaceholder(true), "Paused \u2014 press Resume to re-connect");
}

TEST_F(RoomReceiverLifecycleTest, CaptureSizesAreTheActiveCamerasAndASameSizeChangesNothing) {
    // With no active camera there is no one whose sizes could be offered. They appear once usb-1
    // is on program, because the list is looked up by the active identity.
    EXPECT_TRUE(receiver->availableCaptureOptions().empty());
    receiver->registerPlaybackIdentity("usb-1", "USB", true);
    receiver->captureOptionsByIdentity["usb-1"] = {{1280, 720, "720p"}, {640, 480, "480p"}};
    EXPECT_EQ(receiver->availableCaptureOptions().size(), 2u);
    int published = 0;
    // Connected after the registration and the options are in place, so the count covers just the
    // capture selections.
    auto changes = receiver->objectWillChange().connect([&] { ++published; });
    receiver->setSelectedCapture(CameraCaptureOption{1280, 720, "720p"});
    receiver->setSelectedCapture(CameraCaptureOption{1280, 720, "720p"});
    receiver->setSelectedCapture(std::nullopt);
    receiver->setSelectedCapture(std::nullopt);
    // Four calls, two changes: none to 720p counts, the same size again does not, clearing counts,
    // and clearing twice does not.
    EXPECT_EQ(published, 2);
    EXPECT_EQ(receiver->webCameraPort(), 8443);
    EXPECT_EQ(receiver->webCameraListenerState(), "not started");
}

TEST(RoomReceiverRules, OnlyAConnectedOrReconnectingSessionIsRedialled) {
    using State = RoomReceiver::ConnectionState;
    // The state is the one the session was in before it dropped. A first connect that fails and a
    // session already disconnecting are not redialled by this rule.
    const std::vector<std::pair<State, bool>> cases{{State::disconnected, false},
                                                    {State::connecting, false},
                                                    {State::reconnecting, true},
                                                    {State::connected, true},
                                                    {State::disconnecting, false}};
    for (const auto& [previous, redial] : cases) {
        // The number of the state is added to the message so that a failure shows which row of the
        // table broke.
        EXPECT_EQ(RoomReceiver::shouldRedial(previous), redial) << static_cast<int>(previous);
    }
}

}  // namespace
}  // namespace lumetra
