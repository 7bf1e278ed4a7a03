/*
 * Drives a receiver through camera silences on the queue's clock and checks when the program
 * leaves a silent camera and when it goes back. The fixture starts the stale-frame watchdog and
 * joins three remote cameras. The timing tests then run time forward while feeding just the
 * cameras they name, so leaving one out is what makes it silent. Results are read from the log
 * lines, the active identities and the pending failover return. The limits build on each other:
 * silence is reported after 2 s, failover follows after 3 s, and a return is possible for 30 s.
 */
#include "Receiver/RoomReceiver.h"
#include "TestSupport/ProgramReceiverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

// The watchdog runs from construction on, so a long enough run() includes its checks without a
// test asking for one. The cameras join as remote ones, which matters because a local camera is
// not failed over.
class RoomReceiverFailoverTest : public testing::ProgramReceiverFixture {
protected:
    RoomReceiverFailoverTest() {
        receiver->startStaleFrameWatchdog();
        for (const auto& identity : {"a", "b", "c"}) {
            joinRemote(identity);
        }
    }

    // Runs until text is logged, at most limit seconds; the elapsed time, or -1.
    double runUntilLogged(const std::string& text, const Ids& feeding, double limit = 10) {
        // Time comes from the same queue clock that the tests pass to the receiver's checks. The
        // log is looked at before the first step, so a line that is already there gives 0.
        const double start = queue->now();
        while (queue->now() - start < limit) {
            if (wasLogged(text)) {
                return queue->now() - start;
            }
            // The short step keeps the measured time close: a line is noticed about 0.1 s late at
            // worst.
            run(0.1, feeding);
        }
        return -1;
    }

    // a on program, every camera delivering; a's last frame is now.
    void aFallsSilent() {
        receiver->setCameraProgram({"a"}, "a");
        run(1, {"a", "b", "c"});
        // One more frame from each, with no time run afterwards, gives all three the same zero
        // point for the waits that follow.
        for (const auto& identity : {"a", "b", "c"}) {
            feed(identity);
        }
    }
};

TEST_F(RoomReceiverFailoverTest, ASilentCameraIsReportedAfterTwoSecondsAndFailedOverAfterThree) {
    std::vector<CameraEvent> cameraEvents;
    receiver->onCameraEvent = [&](const CameraEvent& event) { cameraEvents.push_back(event); };
    aFallsSilent();
    const double silent = runUntilLogged("program camera silent: a", {"b", "c"});
    EXPECT_GT(silent, 2.0);
    EXPECT_LE(silent, 2.6);
    EXPECT_EQ(receiver->activeIdentity(), "a");
    // The second wait starts where the first ended, so the sum is the time since a's last frame:
    // waits of 2.5 s and 0.5 s mean a failover at 3.0 s. The upper bounds leave 0.6 s for the next
    // check and the polling step.
    const double failover = silent + runUntilLogged("auto failover a\u2192b", {"b", "c"});
    EXPECT_GE(failover, 3.0);
    EXPECT_LE(failover, 3.6);
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"b"});
    // The failover is the single event so far; the silence report before it went to the log alone.
    ASSERT_EQ(cameraEvents.size(), 1u);
    EXPECT_EQ(cameraEvents[0].kind, CameraEvent::Kind::failover);
    EXPECT_EQ(cameraEvents[0].identity, "b");
    EXPECT_EQ(cameraEvents[0].detail, "from a");
    const auto reports = logged();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "program camera silent: a"), 1);

    // Its frames come back within 30 s: it returns with a cut.
    run(10, {"b"});
    feed("a");
    EXPECT_TRUE(wasLogged("camera frames resumed: a"));
    EXPECT_TRUE(wasLogged("auto return to a"));
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"a"});
    // The return is used up when it happens, so nothing stays pending for a later frame.
    EXPECT_FALSE(receiver->failoverReturn());
}

TEST_F(RoomReceiverFailoverTest, NoReturnAfterThirtySecondsOrAfterAnOperatorsSwitch) {
    aFallsSilent();
    runUntilLogged("auto failover a\u2192b", {"b", "c"});
    // 31 s puts a's next frame just outside the 30 s window.
    run(31, {"b"});
    feed("a");
    EXPECT_TRUE(wasLogged("camera frames resumed: a"));
    EXPECT_FALSE(wasLogged("auto return to a"));
    EXPECT_EQ(receiver->activeIdentity(), "b");
    EXPECT_FALSE(receiver->failoverReturn()) << "dropped at that first frame";

    receiver->setCameraProgram({"a"}, "a");
    run(1, {"a", "b", "c"});
    // 3.6 s covers the 3 s limit plus 0.6 s for a check to come round, so b has taken over and a
    // return to a is pending.
    run(3.6, {"b", "c"});
    ASSERT_EQ(receiver->activeIdentity(), "b");
    ASSERT_TRUE(receiver->failoverReturn());
    // An operator's switch cancels the pending return: a's frame comes well within 30 s and c
    // still stays on program.
    receiver->setCameraProgram({"c"}, "c");
    feed("a");
    EXPECT_EQ(receiver->activeIdentity(), "c");
}

TEST_F(RoomReceiverFailoverTest, AMixDropsItsSilentMemberAndFailsOverOnlyWhenAllAreSilent) {
    receiver->setCameraProgram({"a", "b"}, "a");
    run(1, {"a", "b", "c"});
    ASSERT_TRUE(receiver->compositor().cachedMixKey());
    EXPECT_EQ(receiver->compositor().cachedMixKey()->identities, (Ids{"a", "b"}));
    // b is silent past the failover limit, but a still delivers. The chosen set keeps both names,
    // while the compositor's key holds just the members that are drawn.
    run(3.5, {"a", "c"});
    EXPECT_EQ(receiver->activeCameraIdentities(), (Ids{"a", "b"})) << "no failover";
    EXPECT_EQ(receiver->compositor().cachedMixKey()->identities, Ids{"a"});
    EXPECT_EQ(receiver->liveMixIdentities(receiver->activeCameraIdentities(), std::nullopt),
              Ids{"a"});
    // b comes back and joins the picture.
    run(0.6, {"a", "b", "c"});
    EXPECT_EQ(receiver->compositor().cachedMixKey()->identities, (Ids{"a", "b"}));

    // Now both members are silent, so c, the one camera still fed, replaces the whole set.
    run(3.6, {"c"});
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"c"});
    EXPECT_FALSE(receiver->failoverReturn()) << "a mix does not return";
}

TEST_F(RoomReceiverFailoverTest, NothingFailsOverWhileTheProgramIsHeld) {
    bool held = true;
    receiver->isProgramHeld = [&] { return held; };
    aFallsSilent();
    run(5, {"b", "c"});
    EXPECT_TRUE(wasLogged("program camera silent: a"));
    EXPECT_EQ(receiver->activeIdentity(), "a");
    held = false;
    // The hold does not stop the silence from counting. After 5 s a is already past the limit, so
    // the next check may switch; a count restarted on release would need 3 s more.
    run(0.6, {"b", "c"});
    EXPECT_EQ(receiver->activeIdentity(), "b");
}

TEST_F(RoomReceiverFailoverTest, WithoutAFreshCandidateTheProgramBlanksOnce) {
    aFallsSilent();
    // b and c had their last frame at the same moment as a, so they are just as stale and cannot
    // take over. The identity stays and the picture goes.
    run(4, {});
    EXPECT_EQ(receiver->activeIdentity(), "a");
    EXPECT_TRUE(receiver->programBlackedByStall());
    EXPECT_FALSE(receiver->hasProgramSignal());
    EXPECT_EQ(receiver->status(), "Camera silent \u2014 waiting for frames");
    run(2, {});
    EXPECT_TRUE(receiver->programBlackedByStall());
    EXPECT_EQ(receiver->activeIdentity(), "a");
    feed("a");
    EXPECT_FALSE(receiver->programBlackedByStall());
    EXPECT_TRUE(receiver->hasProgramSignal());
}

TEST_F(RoomReceiverFailoverTest, AMutedCameraFailsOverThreeSecondsAfterTheMute) {
    receiver->setCameraProgram({"a"}, "a");
    run(1, {"a", "b"});
    receiver->freshness.setMuted("a", true, queue->now());
    // Checked directly, at the instant of the mute: a delivered until now, so the age of its last
    // frame would not report it.
    receiver->runStaleFrameCheck(queue->now());
    EXPECT_TRUE(wasLogged("program camera silent: a")) << "at once";
    // 2.9 s after the mute is just under the limit; the next 0.6 s makes it 3.5 s.
    run(2.9, {"a", "b"});
    EXPECT_EQ(receiver->activeIdentity(), "a");
    run(0.6, {"a", "b"});
    EXPECT_EQ(receiver->activeIdentity(), "b");
    EXPECT_FALSE(wasLogged("auto return to a")) << "a muted camera is not fresh";
    // Its frames kept coming: a muted camera's silence is reported once and not lifted by them.
    auto reports = logged();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "program camera silent: a"), 1);
    EXPECT_FALSE(wasLogged("camera frames resumed: a"));

    // Unmuted, its next frame lifts the silence and brings it back.
    receiver->noteRemoteMute("a", false);
    feed("a");
    reports = logged();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "camera frames resumed: a"), 1);
    EXPECT_TRUE(wasLogged("auto return to a"));
    EXPECT_EQ(receiver->activeCameraIdentities(), Ids{"a"});
}

TEST_F(RoomReceiverFailoverTest, LocalAndNeverStartedCamerasAreNotFailedOver) {
    feed("c");
    receiver->registerPlaybackIdentity("demo", "Demo", true);
    run(5, {"b"});
    EXPECT_EQ(receiver->activeIdentity(), "demo");

    // A remote camera that never sent a frame is neither silent nor a candidate, but fresh for
    // the director.
    joinRemote("d");
    receiver->setCameraProgram({"d"}, "d");
    run(4, {"b"});
    EXPECT_EQ(receiver->activeIdentity(), "d");
    EXPECT_TRUE(receiver->isCameraFresh("d", queue->now()));
    // c sent one frame at the start and none in the 9 s since, so it is stale, while d has no
    // frame to be measured by.
    EXPECT_FALSE(receiver->isCameraFresh("c", queue->now()));
    EXPECT_TRUE(receiver->isCameraFresh("demo", queue->now()));
}

TEST_F(RoomReceiverFailoverTest, CandidatesFollowTheRolesWithRecordingsLast) {
    receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    receiver->cameraRoleCoordinator.setRole(CameraRoleCoordinator::CameraRole::dynamic, "a");
    receiver->cameraRoleCoordinator.setRole(CameraRoleCoordinator::CameraRole::dynamic, "b");
    // c was given no role and goes ahead of the dynamic a and b, which keep their own order.
    // Activating b below moves it in front of c.
    EXPECT_EQ(receiver->failoverCandidates(), (Ids{"c", "a", "b", "clip:1"}));
    receiver->cameraRoleCoordinator.activate("b");
    EXPECT_EQ(receiver->failoverCandidates(), (Ids{"b", "c", "a", "clip:1"}));
}

TEST_F(RoomReceiverFailoverTest, SlotCamerasComeFirstAndPausedOnesOnlyInTheirOwnList) {
    // camera-2 is stored before camera-1, and both join after a, b and c, yet the lists below
    // start with camera-1.
    store->registerCamera("camera-2", CameraSourceKind::android, "hw2", "Phone");
    store->registerCamera("camera-1", CameraSourceKind::android, "hw1", "Phone");
    joinRemote("camera-1");
    joinRemote("camera-2");
    // camera-3 is stored but never joins, so it is in none of the lists.
    store->registerCamera("camera-3", CameraSourceKind::android, "hw3", "Phone");
    receiver->registerPlaybackIdentity("clip:1", "Clip", false);
    // Slot order is the cameras' numbers.
    EXPECT_EQ(receiver->orderedCameraIDs(true),
              (Ids{"camera-1", "camera-2", "a", "b", "c", "clip:1"}));
    EXPECT_EQ(receiver->orderedCameraIDs(false), (Ids{"camera-1", "camera-2", "a", "b", "c"}));
    receiver->togglePauseCamera("camera-2");
    receiver->togglePauseCamera("b");
    EXPECT_EQ(receiver->orderedCameraIDs(false), (Ids{"camera-1", "a", "c"}));
    EXPECT_EQ(receiver->orderedCameraIDsIncludingPaused(),
              (Ids{"camera-1", "camera-2", "a", "b", "c"}));
}

}  // namespace
}  // namespace lumetra
