/*
 * Plays a scripted room against a receiver and checks which track feeds a camera, which status it
 * shows and which cameras are on program. A test connects first, then raises room events or hands
 * over tracks, and runs the manual queue so that events and frames are handled. State is kept per
 * camera identity: a current track, superseded tracks that still feed the sink, and a probe that
 * waits for a new track's first frame. Session and publication ids decide whether a late event
 * still concerns the camera.
 */
#include "Receiver/RoomReceiver.h"

#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

using testing::RoomReceiverFixtureTest;
using testing::scriptedParticipant;
using testing::ScriptedVideoTrack;
using Case = SourceStatus::Case;
using Strings = std::vector<std::string>;

class RoomReceiverTracksTest : public RoomReceiverFixtureTest {
protected:
    // Searches the whole history of requests, not just the last one. False therefore means the
    // request was never made, while true says nothing about what is in force now.
    bool requested(const std::string& sid, bool subscribed) const {
        for (const auto& request : room->subscriptionRequests()) {
            if (request.sid == sid && request.subscribed == subscribed) {
                return true;
            }
        }
        return false;
    }
};

// The first camera whose track arrives takes the empty program without an operator's cut. Its
// track needs no probe because no older track has to keep running until this one proves itself.
TEST_F(RoomReceiverTracksTest, AFirstSubscriptionFeedsTheCameraAndPutsItOnProgram) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    EXPECT_TRUE(logged("participant joined: camera-1"));
    EXPECT_TRUE(logged("video track subscribed: camera-1 TR_A"));
    EXPECT_TRUE(requested("TR_A", true));
    EXPECT_TRUE(status("camera-1").is(Case::online));
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-1"));
    EXPECT_EQ(receiver->activeIdentity(), "camera-1");
    EXPECT_EQ(track->rendererCount(), 1u) << "the sink alone: no probe on a first track";
    EXPECT_EQ(track->delegateCount(), 1u);
    EXPECT_TRUE(track->statisticsReporting());
    EXPECT_EQ(receiver->frameSink("camera-1")->role(), RoomFrameSink::Role::program)
        << "on program, it asks for the top layer";

    track->deliver(64, 36);
    queue->runUntilIdle();
    ASSERT_TRUE(receiver->latestImage());
    EXPECT_EQ(receiver->latestFrameSize("camera-1"), (Size{64, 36}));
    ASSERT_NE(receiver->latestImage()->cpuPixels(), nullptr);
    EXPECT_EQ(receiver->frameVersion("camera-1"), 1u);

    // Statistics reach the camera's stream health.
    TrackStatistics statistics;
    statistics.inboundRtpStream.push_back({.id = "in", .timestamp = 1e6, .bytesReceived = 1000});
    track->report(statistics);
    queue->runUntilIdle();
    EXPECT_TRUE(receiver->streamHealthByIdentity.contains("camera-1"));
}

TEST_F(RoomReceiverTracksTest, LeavesAreToldApartAndAStaleSessionsLeaveIsIgnored) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    track->deliver(8, 8);
    queue->runUntilIdle();

    // The same camera again under a new session, before the old one's leave.
    room->events().participantConnected(scriptedParticipant("camera-1", "PA_2", {"TR_B"}));
    queue->runUntilIdle();
    EXPECT_TRUE(logged("participant replaced: camera-1"));
    // The old track is dropped as soon as the new session appears, before TR_B is subscribed, so
    // for a while the camera is connected without a track.
    EXPECT_FALSE(receiver->subscribedTracks.contains("camera-1"));
    EXPECT_EQ(track->rendererCount(), 0u) << "the old session's sink is detached";
    room->events().participantDisconnected(scriptedParticipant("camera-1", "PA_1"));
    queue->runUntilIdle();
    // The leave names PA_1 while PA_2 is now the camera's session. Acting on the identity alone
    // would take the camera offline just after it returned.
    EXPECT_TRUE(logged("stale session ignored: camera-1"));
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-1"));

    auto fresh = subscribe("camera-1", "TR_B");
    fresh->deliver(8, 8);
    queue->runUntilIdle();
    // The 12.7 s without a frame are reported as 12: the fraction is cut off, not rounded.
    queue->advance(12.7);
    room->events().participantDisconnected(scriptedParticipant("camera-1", "PA_2"));
    queue->runUntilIdle();
    EXPECT_TRUE(logged("participant left: camera-1 (signal lost 12s before leave)"));
    EXPECT_EQ(status("camera-1"), SourceStatus::offline("Disconnected"));
    EXPECT_FALSE(receiver->connectedIdentities().contains("camera-1"));
    EXPECT_EQ(receiver->activeIdentity(), std::nullopt);
    EXPECT_EQ(fresh->rendererCount(), 0u);

    // Without a frame there is no gap to measure. A gap is named from 3 s on; 2.9, a negative
    // value and NaN give the plain text. NaN needs care because converting it to an integer is
    // undefined in C++.
    EXPECT_EQ(RoomReceiver::describeLeave(std::nullopt), "left (no frames)");
    EXPECT_EQ(RoomReceiver::describeLeave(2.9), "left");
    EXPECT_EQ(RoomReceiver::describeLeave(-4), "left");
    EXPECT_EQ(RoomReceiver::describeLeave(std::nan("")), "left");
    EXPECT_EQ(RoomReceiver::describeLeave(3), "signal lost 3s before leave");
}

// The switch has two steps: B becomes the current track when it is subscribed, and A is released
// when B delivers its first frame. Until then A goes on feeding the camera, so a silent B doesn't
// darken the program.
TEST_F(RoomReceiverTracksTest, ARepublishedTrackReplacesTheOldOneOnItsFirstFrame) {
    connect();
    auto a = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    a->deliver(8, 8);
    queue->runUntilIdle();
    // The page publishes B while A runs: B is admitted and subscribed.
    RemoteTrackPublication published{"TR_B", "camera", RoomTrackKind::video};
    auto participant = scriptedParticipant("camera-1", "PA_1", {"TR_A", "TR_B"});
    participant.publications[0].isSubscribed = true;
    room->setParticipants({participant});
    room->events().trackPublished(participant, published);
    queue->runUntilIdle();
    EXPECT_TRUE(logged("video track published: camera-1 TR_B"));
    auto b = subscribe("camera-1", "TR_B");

    // The current track changes before a frame of B has arrived, so subscribedTracks alone doesn't
    // tell which track supplies the picture.
    EXPECT_EQ(receiver->subscribedTracks.at("camera-1"), b);
    ASSERT_EQ(receiver->supersededTracks.at("camera-1").size(), 1u);
    EXPECT_EQ(a->rendererCount(), 1u) << "A keeps feeding the camera";
    EXPECT_EQ(b->rendererCount(), 2u) << "sink and probe";
    EXPECT_TRUE(receiver->latestImage()) << "A's picture stays on program until B's first frame";
    EXPECT_EQ(receiver->activeIdentity(), "camera-1");

    a->deliver(8, 8);
    queue->runUntilIdle();
    EXPECT_TRUE(receiver->latestImage()) << "never dark while replacing";
    // This frame confirms B. The probe is taken off, which brings B from two renderers to one, and
    // A loses both its sink and its subscription.
    b->deliver(16, 16);
    queue->runUntilIdle();
    EXPECT_TRUE(logged("video track confirmed, 1 superseded released: camera-1"));
    EXPECT_EQ(a->rendererCount(), 0u);
    EXPECT_EQ(b->rendererCount(), 1u);
    EXPECT_TRUE(requested("TR_A", false));
    EXPECT_EQ(receiver->confirmedPublicationSIDs.at("camera-1"), "TR_B");

    // A late subscription of the old publication is ended without attaching it.
    auto late = subscribe("camera-1", "TR_A");
    EXPECT_TRUE(logged("superseded video track released: camera-1 TR_A"));
    EXPECT_EQ(late->rendererCount(), 0u);
}

// TR_C was not announced through trackPublished, unlike TR_B in the test above, so TR_A stays the
// admitted publication. The extra track feeds the sink from the superseded list without becoming
// current.
TEST_F(RoomReceiverTracksTest, AnotherPublicationsTrackRunsAsSupersededUntilItGoes) {
    connect();
    auto a = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    auto other = subscribe("camera-1", "TR_C");
    EXPECT_EQ(receiver->subscribedTracks.at("camera-1"), a);
    EXPECT_TRUE(other->hasRenderer(receiver->frameSink("camera-1")));
    // Superseded tracks are told apart by object, not by publication id: two objects for TR_C make
    // two entries, and unsubscribing one leaves the other.
    subscribe("camera-1", "TR_C");
    EXPECT_EQ(receiver->supersededTracks.at("camera-1").size(), 2u) << "another track object";
    unsubscribe("camera-1", "TR_C", other);
    EXPECT_EQ(other->rendererCount(), 0u);
    EXPECT_EQ(receiver->supersededTracks.at("camera-1").size(), 1u);
    EXPECT_EQ(receiver->subscribedTracks.at("camera-1"), a);
}

TEST_F(RoomReceiverTracksTest, ATrackGoneBeforeItsFirstFrameFallsBackToTheOldOne) {
    connect();
    auto a = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    // A re-subscription of the admitted publication with a new track object.
    auto b = subscribe("camera-1", "TR_A");
    ASSERT_EQ(receiver->subscribedTracks.at("camera-1"), b);
    room->clearPublished();
    unsubscribe("camera-1", "TR_A", b);
    EXPECT_EQ(receiver->subscribedTracks.at("camera-1"), a);
    EXPECT_FALSE(receiver->replacementProbes.contains("camera-1"));
    EXPECT_EQ(b->rendererCount(), 0u);
    EXPECT_EQ(a->rendererCount(), 1u);
    EXPECT_EQ(a->delegateCount(), 1u);
    EXPECT_EQ(stageStates().size(), 1u);

    // The last track going leaves the camera idle and hands the program on.
    unsubscribe("camera-1", "TR_A", a);
    EXPECT_TRUE(status("camera-1").is(Case::idle));
    EXPECT_EQ(receiver->activeIdentity(), std::nullopt);
    EXPECT_EQ(a->rendererCount(), 0u);
    EXPECT_EQ(a->delegateCount(), 0u);
}

TEST_F(RoomReceiverTracksTest, AdmissionRefusesBlockedPausesPausedAndReportsAFailedSubscribe) {
    // The block is in the store before connect(), because participants already in the room are
    // judged as the receiver connects.
    store->reserve("camera-4");
    store->blockCamera("camera-4");
    connect({scriptedParticipant("camera-4", "PA_4", {"TR_4"}),
             scriptedParticipant(std::nullopt, "PA_X", {"TR_X"})});
    // Found at connect: the blocked one is removed, the one without identity is "?".
    EXPECT_TRUE(logged("refused blocked participant: camera-4"));
    queue->runUntilIdle();
    EXPECT_EQ(admin->removed, Strings{"lumetra-room/camera-4"});
    EXPECT_FALSE(requested("TR_4", true));
    EXPECT_TRUE(requested("TR_X", true));
    EXPECT_TRUE(status("?").is(Case::connecting));
    EXPECT_FALSE(logged("participant joined: ?")) << "the snapshot is not a join";

    // A failed subscription of the admitted publication takes the camera offline.
    room->failSubscriptionOf("TR_5");
    room->events().participantConnected(scriptedParticipant("camera-5", "PA_5", {"TR_5"}));
    queue->runUntilIdle();
    EXPECT_EQ(status("camera-5"), SourceStatus::offline("Could not subscribe to camera"));
    EXPECT_FALSE(receiver->connectedIdentities().contains("camera-5"));

    // A camera paused by the operator is offered unsubscribed.
    receiver->setPausedIdentities({"camera-6"});
    room->events().participantConnected(scriptedParticipant("camera-6", "PA_6", {"TR_6"}));
    queue->runUntilIdle();
    EXPECT_TRUE(status("camera-6").is(Case::paused));
    EXPECT_TRUE(requested("TR_6", false));
    EXPECT_FALSE(requested("TR_6", true));
    auto track = subscribe("camera-6", "TR_6");
    EXPECT_EQ(track->rendererCount(), 0u);
}

TEST_F(RoomReceiverTracksTest, PausingOneRemoteCameraKeepsItConnectedWithoutItsTrack) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    // A pause ends the subscription but not the session: the camera stays connected and loses its
    // renderer. Being the only camera, it leaves the program empty.
    receiver->togglePauseCamera("camera-1");
    queue->runUntilIdle();
    EXPECT_TRUE(requested("TR_A", false));
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-1"));
    EXPECT_TRUE(status("camera-1").is(Case::paused));
    EXPECT_EQ(track->rendererCount(), 0u);
    EXPECT_EQ(receiver->activeIdentity(), std::nullopt);
    // Taken while paused and compared after the resume: the new track object has to be attached to
    // this same sink.
    const auto sink = receiver->frameSink("camera-1");
    receiver->togglePauseCamera("camera-1");
    queue->runUntilIdle();
    auto again = subscribe("camera-1", "TR_A");
    EXPECT_TRUE(again->hasRenderer(sink)) << "the camera keeps its sink";
    EXPECT_TRUE(status("camera-1").is(Case::online));
}

// The unpublished id is compared with the admitted one. TR_OTHER leaves the camera connected,
// while TR_A makes it idle and takes it out of the connected identities.
TEST_F(RoomReceiverTracksTest, UnpublishingOnlyTheAdmittedPublicationIdlesTheCamera) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    const auto participant = scriptedParticipant("camera-1", "PA_1");
    room->events().trackUnpublished(participant, {"TR_OTHER", "camera", RoomTrackKind::video});
    queue->runUntilIdle();
    EXPECT_TRUE(logged("video track unpublished: camera-1 TR_OTHER"));
    EXPECT_TRUE(receiver->connectedIdentities().contains("camera-1"));
    room->events().trackUnpublished(participant, {"TR_A", "camera", RoomTrackKind::video});
    queue->runUntilIdle();
    EXPECT_TRUE(status("camera-1").is(Case::idle));
    EXPECT_FALSE(receiver->connectedIdentities().contains("camera-1"));
    // Its track still feeds it, so it stays the only candidate on program until the track goes.
    EXPECT_EQ(receiver->activeIdentity(), "camera-1");
    unsubscribe("camera-1", "TR_A", track);
    EXPECT_EQ(receiver->activeIdentity(), std::nullopt);
}

TEST_F(RoomReceiverTracksTest, ARoomDropEmptiesRemoteCamerasAndKeepsTheLocalOnes) {
    connect();
    // A playback camera doesn't depend on the room, so it survives the drop and is there to take
    // over the program.
    receiver->registerPlaybackIdentity("demo-source", "Demo", false);
    auto one = joinAndSubscribe("camera-1", "PA_1", "TR_1");
    auto two = joinAndSubscribe("camera-2", "PA_2", "TR_2");
    // A phone admitted without a track yet.
    room->events().participantConnected(scriptedParticipant("camera-3", "PA_3", {"TR_3"}));
    queue->runUntilIdle();
    receiver->batteryByIdentity["camera-1"] = {};
    ASSERT_EQ(receiver->activeCameraIdentities(), Strings{"camera-1"});

    room->emitState(RoomConnectionState::disconnected);
    queue->runUntilIdle();
    for (const auto* identity : {"camera-1", "camera-2", "camera-3"}) {
        EXPECT_EQ(status(identity), SourceStatus::offline("Room disconnected")) << identity;
        EXPECT_FALSE(receiver->connectedIdentities().contains(identity)) << identity;
    }
    EXPECT_TRUE(receiver->connectedIdentities().contains("demo-source"));
    EXPECT_TRUE(receiver->subscribedTracks.empty());
    EXPECT_EQ(one->rendererCount() + two->rendererCount(), 0u);
    EXPECT_FALSE(receiver->batteryByIdentity.contains("camera-1"));
    // The dropped program camera hands over to the next camera there is.
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"demo-source"});
    // The session id outlives the drop. A re-join renewal evicts only when one is recorded, so
    // clearing it here would let a stale session stay in the room.
    EXPECT_EQ(receiver->participantSIDsByIdentity.at("camera-1"), "PA_1");
}

TEST_F(RoomReceiverTracksTest, AMixOnProgramComesBackAfterTheRoomDropsAndItsCamerasReturn) {
    connect();
    receiver->registerPlaybackIdentity("demo-source", "Demo", false);
    for (const auto* identity : {"camera-1", "camera-2", "camera-3", "camera-4"}) {
        joinAndSubscribe(identity, std::string("PA_") + identity, std::string("TR_") + identity);
    }
    // The order differs from the join order and camera-3 is left out, so the test can tell mix
    // order from arrival order, and members from other cameras.
    const Strings mix{"camera-2", "camera-1", "camera-4"};
    receiver->setCameraMix(mix);
    ASSERT_EQ(receiver->activeCameraIdentities(), mix);

    // The media server goes away and comes back empty: the room redials and the cameras rejoin.
    room->emitState(RoomConnectionState::disconnected);
    // The list is emptied before the redial, so the cameras come back through new joins with new
    // session and track ids.
    room->setParticipants({});
    queue->runUntilIdle();
    ASSERT_EQ(receiver->activeCameraIdentities(), Strings{"demo-source"});
    receiver->reconnectNow();
    queue->runUntilIdle();
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();
    queue->advance(0.5);
    joinAndSubscribe("camera-3", "PA_camera-3b", "TR_camera-3b");
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"demo-source"}) << "not in the mix";
    joinAndSubscribe("camera-4", "PA_camera-4b", "TR_camera-4b");
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"camera-4"});
    joinAndSubscribe("camera-1", "PA_camera-1b", "TR_camera-1b");
    // camera-4 returned first, yet camera-1 is put in front of it: returning cameras are placed by
    // their position in the mix. With camera-2 back the order is 2, 1, 4 again.
    EXPECT_EQ(receiver->activeCameraIdentities(), (Strings{"camera-1", "camera-4"}));
    joinAndSubscribe("camera-2", "PA_camera-2b", "TR_camera-2b");
    EXPECT_EQ(receiver->activeCameraIdentities(), mix);
    EXPECT_EQ(receiver->activeIdentity(), "camera-2");
    EXPECT_FALSE(receiver->failoverReturn()) << "the whole mix is back";

    // An operator's cut after a drop ends the pending return.
    room->emitState(RoomConnectionState::disconnected);
    room->setParticipants({});
    queue->runUntilIdle();
    receiver->reconnectNow();
    queue->runUntilIdle();
    ASSERT_TRUE(room->answerConnect({}));
    queue->runUntilIdle();
    joinAndSubscribe("camera-3", "PA_camera-3c", "TR_camera-3c");
    receiver->setCameraProgram({"camera-3"}, "camera-3");
    // camera-2 belongs to the mix and would have gone back on program here, as it did above, had
    // the operator's cut not come first.
    joinAndSubscribe("camera-2", "PA_camera-2c", "TR_camera-2c");
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"camera-3"});
}

TEST_F(RoomReceiverTracksTest, FramesAndEventsFromClientThreadsArriveOnTheMainThread) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_A");
    std::thread decoder([&] {
        for (int i = 0; i < 200; ++i) {
            track->deliver(4, 4);
        }
    });
    std::thread signalling([&] {
        // An even i mutes and an odd one unmutes, so the last pass, i = 49, unmutes. The order
        // holds because a single thread raises these events.
        for (int i = 0; i < 50; ++i) {
            room->events().trackMuteChanged(scriptedParticipant("camera-1", "PA_1"),
                                            {"TR_A", "camera", RoomTrackKind::video}, i % 2 == 0);
            TrackStatistics statistics;
            statistics.inboundRtpStream.push_back({.id = "in", .bytesReceived = 10u * i});
            track->report(statistics);
        }
    });
    // join() blocks without running the queue, so both threads must be able to post without
    // waiting for the main thread. Both are joined in the first pass, and what they posted in the
    // meantime is run after the loop.
    while (decoder.joinable() || signalling.joinable()) {
        queue->runUntilIdle();
        if (decoder.joinable()) {
            decoder.join();
        }
        if (signalling.joinable()) {
            signalling.join();
        }
    }
    queue->runUntilIdle();
    // The version is bounded, not exact: 200 frames were delivered, and the test allows for some
    // being replaced before the main thread takes them.
    EXPECT_GE(receiver->frameVersion("camera-1"), 1u);
    EXPECT_LE(receiver->frameVersion("camera-1"), 200u);
    EXPECT_FALSE(receiver->freshness.mutedAt.contains("camera-1")) << "the last report unmuted";
}

}  // namespace
}  // namespace lumetra
