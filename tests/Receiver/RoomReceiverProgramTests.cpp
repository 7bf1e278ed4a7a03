/*
 * Checks how the receiver chooses what is on program and what follows from it: status text,
 * transitions, camera stepping, zoom, hand-over, recording size and stream health. Cameras are
 * registered by identity, put on program through setCameraProgram, and given a picture with feed
 * or a frame sink. A transition needs a picture already on program, so tests that expect one feed
 * the outgoing camera first. Time and deferred work move when the test runs the queue.
 */
#include "Receiver/RoomReceiver.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

class RoomReceiverProgramTest : public testing::ProgramReceiverFixture {
protected:
    // A 4 × 2 decoded frame for a camera's frame sink.
    static RoomVideoFrame sinkFrame(VideoRotation rotation) {
        // 32 bytes: 4 × 2 pixels of four bytes each.
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 200);
        RoomVideoFrame frame;
        frame.pixels = {pixels->data(), 4, 2, 4 * 4, PixelFormat::rgba};
        // The frame's pixel view is a bare pointer into this vector, so the owner must travel with
        // the frame to keep the memory alive.
        frame.owner = pixels;
        frame.rotation = rotation;
        return frame;
    }
    void registerCameras(const Ids& identities) {
        for (const auto& identity : identities) {
            // With false the camera becomes available but is not put on program. The display name
            // differs from the identity, so checks can tell which of the two is shown.
            receiver->registerPlaybackIdentity(identity, "Cam " + identity, false);
        }
    }
};

TEST_F(RoomReceiverProgramTest, TheProgramSetKeepsFirstOccurrencesAndNamesWhatItShows) {
    registerCameras({"a", "b", "c"});
    // The second "a" is dropped. "c" is registered but not in the set, so it cannot be the active
    // camera and the first of the set takes its place.
    receiver->setCameraProgram({"a", "b", "a"}, "c");
    EXPECT_EQ(receiver->activeCameraIdentities(), (Ids{"a", "b"}));
    EXPECT_EQ(receiver->activeIdentity(), "a");
    EXPECT_EQ(receiver->status(), "Mixing 2 cameras");

    receiver->setCameraProgram({"b"}, std::nullopt);
    EXPECT_EQ(receiver->status(), "Receiving Cam b");
    EXPECT_EQ(receiver->activeCameraDisplayName(), "Cam b");

    // Nothing receivable clears the program; the status stays.
    receiver->setCameraProgram({"nobody"}, "nobody");
    EXPECT_TRUE(receiver->activeCameraIdentities().empty());
    EXPECT_EQ(receiver->activeIdentity(), std::nullopt);
    EXPECT_EQ(receiver->status(), "Receiving Cam b");
}

TEST_F(RoomReceiverProgramTest, ADissolveWithoutAProgramPictureIsACut) {
    registerCameras({"a", "b"});
    // The camera goes on program before any frame was fed, so there is nothing to dissolve from.
    receiver->setCameraProgram({"a"}, "a", CameraTransition::dissolve);
    EXPECT_FALSE(receiver->hasCameraTransition());
    EXPECT_FALSE(receiver->transitionTickerRunning());
}

TEST_F(RoomReceiverProgramTest, TransitionsLastTheirDurationOnTheMonotonicClockWithTheTicker) {
    registerCameras({"a", "b"});
    receiver->setCameraProgram({"a"}, "a");
    feed("a");
    feed("b");
    ASSERT_TRUE(receiver->hasProgramSignal());
    int taps = 0;
    // The address of taps serves as the key under which the tap is registered.
    receiver->setProgramFrameTap(&taps, [&] { ++taps; });
    // A clock step of the wall clock changes nothing.
    receiver->wallClock = [] { return std::chrono::system_clock::time_point{}; };

    struct Case {
        CameraTransition mode;
        double duration;
    };
    for (const Case c :
         {Case{CameraTransition::dissolve, 0.42}, Case{CameraTransition::flash, 0.28}}) {
        // Alternates the target, because a transition needs a change of camera: the dissolve goes
        // to "b" and the flash back to "a".
        const std::string target = receiver->activeIdentity() == "a" ? "b" : "a";
        taps = 0;
        receiver->setCameraProgram({target}, target, c.mode);
        EXPECT_TRUE(receiver->hasCameraTransition());
        EXPECT_TRUE(receiver->transitionTickerRunning());
        // Stops 0.02 s before the end. For the dissolve that is 0.40 s, so 1 + 24 = 25 taps are
        // expected, give or take 2.
        queue->advance(c.duration - 0.02);
        EXPECT_TRUE(receiver->hasCameraTransition());
        // About 60 refreshes a second, each telling the taps.
        EXPECT_NEAR(taps, 1 + (c.duration - 0.02) * 60, 2);
        // Crosses the end by 0.02 s, more than one refresh at 60 a second, so the ticker has had
        // the chance to notice it and stop.
        queue->advance(0.04);
        EXPECT_FALSE(receiver->hasCameraTransition());
        EXPECT_FALSE(receiver->transitionTickerRunning());
        const int settled = taps;
        queue->advance(1);
        EXPECT_EQ(taps, settled) << "no ticker once the transition ended";
    }

    // A cut during a transition ends it at once.
    receiver->setCameraProgram({"a"}, "a", CameraTransition::dissolve);
    receiver->setCameraProgram({"b"}, "b", CameraTransition::cut);
    EXPECT_FALSE(receiver->hasCameraTransition());
    EXPECT_FALSE(receiver->transitionTickerRunning());
    receiver->setCameraProgram({"a"}, "a", CameraTransition::flash);
    // Clearing the program in mid-flash must stop the ticker and drop the program picture as well.
    receiver->clearActiveCameraState();
    EXPECT_FALSE(receiver->transitionTickerRunning());
    EXPECT_FALSE(receiver->hasProgramSignal());
}

TEST_F(RoomReceiverProgramTest, TheTickerHoldsTheReceiverWeakly) {
    registerCameras({"a", "b"});
    receiver->setCameraProgram({"a"}, "a");
    feed("a");
    receiver->setCameraProgram({"b"}, "b", CameraTransition::dissolve);
    // Taken before the reset. If the running ticker owned the receiver, the weak pointer would not
    // expire.
    std::weak_ptr<RoomReceiver> weak = receiver;
    receiver.reset();
    EXPECT_TRUE(weak.expired());
    // Runs the queue past several refreshes that were due, with the receiver already gone; a
    // ticker using it directly would touch freed memory.
    queue->advance(0.1);
}

TEST_F(RoomReceiverProgramTest, NextAndPreviousWrapOverTheCameraList) {
    // Registered out of order on purpose: stepping follows a, b, c and not the order of
    // registration.
    registerCameras({"c", "a", "b"});
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeIdentity(), "a") << "no program camera: the first";
    // Going back from the first camera wraps to the last.
    receiver->activatePreviousCamera();
    EXPECT_EQ(receiver->activeIdentity(), "c");
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeIdentity(), "a");
    receiver->activateNextCamera();
    EXPECT_EQ(receiver->activeIdentity(), "b");
    receiver->clearActiveCameraState();
    // With no camera on program, stepping back also starts at the first and not at the last.
    receiver->activatePreviousCamera();
    EXPECT_EQ(receiver->activeIdentity(), "a");
}

TEST_F(RoomReceiverProgramTest, ZoomStepsStayBetweenOneAndThree) {
    // Twenty steps are more than the range holds, so the limit is what stops the zoom, and it is
    // reached exactly.
    for (int i = 0; i < 20; ++i) {
        receiver->zoomIn();
    }
    EXPECT_DOUBLE_EQ(receiver->remoteZoomScale(), 3.0);
    for (int i = 0; i < 20; ++i) {
        receiver->zoomOut();
    }
    EXPECT_DOUBLE_EQ(receiver->remoteZoomScale(), 1.0);
}

TEST_F(RoomReceiverProgramTest, DeactivationHandsOnInPromotionOrderButKeepsTheOnlyCamera) {
    registerCameras({"a"});
    receiver->setCameraProgram({"a"}, "a");
    receiver->cameraRoleCoordinator.activate("a");
    // The pin goes although the camera stays on program, as there is no other to hand on to.
    receiver->deactivateCamera("a");
    EXPECT_EQ(receiver->cameraRoleCoordinator.pinnedIdentity, std::nullopt);
    EXPECT_EQ(receiver->activeIdentity(), "a") << "no other camera";

    registerCameras({"b", "c"});
    // "b" comes first by name, so the hand-over to "c" shows that the role is weighed before the
    // name.
    receiver->cameraRoleCoordinator.setRole(CameraRoleCoordinator::CameraRole::dynamic, "b");
    receiver->deactivateCamera("a");
    EXPECT_EQ(receiver->activeIdentity(), "c") << "fixed cameras come before dynamic ones";
    receiver->deactivateCamera("b");  // not on program
    EXPECT_EQ(receiver->activeIdentity(), "c");
}

TEST_F(RoomReceiverProgramTest, PlaybackRegistrationPromotesWithADissolveAndItsEndHandsOn) {
    registerCameras({"a"});
    receiver->setCameraProgram({"a"}, "a");
    feed("a");
    // True puts the source on program at once. "a" was fed before, so there is a picture to
    // dissolve from.
    const auto generation = receiver->registerPlaybackIdentity("clip:1", "Clip", true);
    EXPECT_EQ(receiver->activeIdentity(), "clip:1");
    EXPECT_TRUE(receiver->hasCameraTransition());
    EXPECT_TRUE(receiver->sourceStatusByIdentity.at("clip:1").is(SourceStatus::Case::online));

    // Registering the same identity again gives a new generation. An unregister with the old one
    // is ignored, so the end of an earlier playback cannot remove a later one.
    const auto again = receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    receiver->unregisterPlaybackIdentity("clip:1", generation);
    EXPECT_TRUE(receiver->playbackIdentities().contains("clip:1")) << "a stale unregister";
    // The current generation removes the identity along with its status, and the program returns
    // to "a".
    receiver->unregisterPlaybackIdentity("clip:1", again);
    EXPECT_FALSE(receiver->playbackIdentities().contains("clip:1"));
    EXPECT_FALSE(receiver->sourceStatusByIdentity.contains("clip:1"));
    EXPECT_EQ(receiver->activeIdentity(), "a");
}

TEST_F(RoomReceiverProgramTest, TheRecordingHintTurnsWithTheLastFrame) {
    // The test supplies the published sizes itself, so no track has to be published.
    receiver->publishedDimensionsForTesting.emplace();
    receiver->publishedDimensionsForTesting->emplace("camera-1", Size{1280, 720});
    receiver->publishedDimensionsForTesting->emplace("clip:2", Size{1280, 720});
    EXPECT_EQ(receiver->recordingCanvasHint("camera-1"), (Size{1280, 720})) << "no sink yet";
    auto sink = receiver->frameSink("camera-1");
    // A quarter turn swaps the sides, 1280 × 720 becoming 720 × 1280; a half turn keeps them.
    sink->render(sinkFrame(VideoRotation::rotation90));
    EXPECT_EQ(receiver->recordingCanvasHint("camera-1"), (Size{720, 1280}));
    sink->render(sinkFrame(VideoRotation::rotation180));
    EXPECT_EQ(receiver->recordingCanvasHint("camera-1"), (Size{1280, 720}));
    sink->render(sinkFrame(VideoRotation::rotation270));
    EXPECT_EQ(receiver->recordingCanvasHint("camera-1"), (Size{720, 1280}));
    // No hint for the clip even though a size was supplied for it; "camera-9" has none because no
    // size is known.
    EXPECT_EQ(receiver->recordingCanvasHint("clip:2"), std::nullopt);
    EXPECT_EQ(receiver->recordingCanvasHint("camera-9"), std::nullopt);
}

TEST_F(RoomReceiverProgramTest, StreamHealthIsKeptForSubscribedCamerasWithTheSinksCounters) {
    TrackStatistics statistics;
    statistics.inboundRtpStream.push_back({});
    statistics.inboundRtpStream.back().id = "in";
    // The timestamp is 10 here and 11 in the second report, which gives the rates an interval to
    // be taken over.
    statistics.inboundRtpStream.back().timestamp = 10;
    statistics.inboundRtpStream.back().frameWidth = 1280;
    statistics.inboundRtpStream.back().frameHeight = 720;
    receiver->updateStreamHealth("camera-1", statistics);
    EXPECT_TRUE(receiver->streamHealthByIdentity.empty()) << "not subscribed";
    joinRemote("camera-1");
    // Three frames reach the sink before the main queue runs: one is delivered, two coalesced.
    auto sink = receiver->frameSink("camera-1");
    for (int i = 0; i < 3; ++i) {
        sink->render(sinkFrame(VideoRotation::rotation0));
    }
    queue->runUntilIdle();
    receiver->updateStreamHealth("camera-1", statistics);
    ASSERT_TRUE(receiver->streamHealthByIdentity.contains("camera-1"));
    const auto& accumulator = receiver->streamHealthAccumulatorsByIdentity.at("camera-1");
    EXPECT_TRUE(accumulator.lastNetworkSample);
    ASSERT_TRUE(accumulator.lastFrameSinkMetrics);
    // Received, delivered, coalesced: 3 = 1 + 2. One frame is delivered per run of the queue, the
    // others being replaced while waiting.
    EXPECT_EQ(*accumulator.lastFrameSinkMetrics, (LatestFrameMailboxMetrics{3, 1, 2}));

    // A second report turns the sink's new counters into rates.
    sink->render(sinkFrame(VideoRotation::rotation0));
    queue->runUntilIdle();
    statistics.inboundRtpStream.back().timestamp = 11;
    receiver->updateStreamHealth("camera-1", statistics);
    EXPECT_EQ(*receiver->streamHealthAccumulatorsByIdentity.at("camera-1").lastFrameSinkMetrics,
              (LatestFrameMailboxMetrics{4, 2, 2}));
    const auto before = receiver->streamHealthByIdentity.at("camera-1");
    // Statistics without an inbound stream must leave the last health as it was instead of
    // blanking it.
    receiver->updateStreamHealth("camera-1", TrackStatistics{});
    EXPECT_EQ(receiver->streamHealthByIdentity.at("camera-1"), before)
        << "no inbound sample: nothing happens";
}

}  // namespace
}  // namespace lumetra
