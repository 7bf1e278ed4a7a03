/*
 * Tests how counted frames, joins and stalls become per-camera rates and health grades. The
 * fixture keeps its own clock and passes the connected and paused sets into each tick, so a test
 * plays whole seconds without waiting. The monitor's callback only raises a counter, which shows
 * when a change was announced and when it was not.
 */
#include "Diagnostics/EventLog.h"
#include "Receiver/CameraHealthMonitor.h"
#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Rates = std::map<std::string, double>;
using IdentitySet = CameraHealthMonitor::IdentitySet;

class CameraHealthMonitorTest : public ::testing::Test {
protected:
    EventLog events;
    int changes = 0;
    CameraHealthMonitor monitor{events, [this] { ++changes; }};
    IdentitySet connected;
    IdentitySet paused;
    // Decides by prefix which identities are graded: camera-1 is remote, usb-1 and controller-1
    // are not.
    CameraHealthMonitor::IsRemote remote = [](const std::string& identity) {
        return identity.starts_with("camera-");
    };
    double at = 100;

    // Plays one second: the frames are counted first, then the clock moves on and the tick turns
    // the counts into rates. The first call ticks at 101.
    void second(const std::string& identity, int frames) {
        for (int n = 0; n < frames; ++n) {
            monitor.countFrame(identity);
        }
        at += 1;
        monitor.tick(at, connected, paused, remote);
    }
};

TEST_F(CameraHealthMonitorTest, EachSecondsCountsBecomeRatesAndTheTotalIsAnnouncedOnChange) {
    connected = {"camera-1", "usb-1"};
    second("camera-1", 24);
    EXPECT_EQ(monitor.framesPerSecond(), 24);
    EXPECT_EQ(monitor.receiveFPSByIdentity, (Rates{{"camera-1", 24}, {"usb-1", 0}}))
        << "a connected camera without frames has 0";
    // The total went from 0 to 24, which is one announcement.
    EXPECT_EQ(changes, 1);
    second("camera-1", 24);
    EXPECT_EQ(changes, 1) << "the same total";
    // Counted before the tick inside second, so it falls in the same second as camera-1's 0 frames
    // and makes the total 0 + 1 + 0 = 1.
    monitor.countFrame("camera-9");
    second("camera-1", 0);
    EXPECT_EQ(monitor.receiveFPSByIdentity, (Rates{{"camera-1", 0}, {"camera-9", 1}, {"usb-1", 0}}))
        << "frames of a camera not connected count";
    EXPECT_EQ(monitor.framesPerSecond(), 1);

    ASSERT_TRUE(monitor.policies.contains("camera-1"));
    // One sample for each of the three ticks so far; the paused tick below must leave it at three.
    EXPECT_EQ(monitor.policies.at("camera-1").samples.size(), 3u);
    EXPECT_FALSE(monitor.policies.contains("usb-1")) << "only remote cameras are graded";
    paused = {"camera-1"};
    second("camera-1", 0);
    EXPECT_EQ(monitor.policies.at("camera-1").samples.size(), 3u) << "no sample while paused";
}

TEST_F(CameraHealthMonitorTest, ALowRateGradesACameraWeakUntilItIsForgotten) {
    connected = {"camera-3"};
    monitor.noteJoined("camera-3", at);
    // Past the warm-up and the bad time at 5 frames a second.
    while (!monitor.weakCameras().contains("camera-3") && at < 200) {
        second("camera-3", 5);
    }
    // The loop also ends at 200, after at most 100 ticks, so a camera never graded weak fails here
    // instead of hanging.
    ASSERT_TRUE(monitor.weakCameras().contains("camera-3"));
    EXPECT_EQ(testing::eventTexts(events, "receiver").back(),
              "camera health: camera-3 weak (fps 5, 0 flaps/min)");
    // Cleared so that the count below belongs to forget alone.
    changes = 0;
    monitor.forget("camera-3");
    EXPECT_TRUE(monitor.weakCameras().empty());
    EXPECT_FALSE(monitor.policies.contains("camera-3"));
    EXPECT_EQ(changes, 1);
}

TEST_F(CameraHealthMonitorTest, ARejoinCountsAndAStallFlapsOncePerStall) {
    monitor.noteJoined("controller-1", at);
    EXPECT_FALSE(monitor.policies.contains("controller-1")) << "phones only";
    monitor.noteJoined("camera-5", at);
    monitor.noteJoined("camera-5", at + 1);
    // The first join is no rejoin, so two joins give one.
    EXPECT_EQ(monitor.policies.at("camera-5").rejoins.size(), 1u);

    connected = {"camera-5"};
    CameraFreshness freshness;
    // The last frame is at 100 and the checks run at 103, 103.5, 104 and 104.5: four looks at one
    // stall, hence one flap.
    freshness.lastFrameAt["camera-5"] = at;
    for (int n = 0; n < 4; ++n) {
        monitor.noteFlaps(at + 3 + n * 0.5, connected, remote, freshness);
    }
    EXPECT_EQ(monitor.policies.at("camera-5").flaps.size(), 1u);
    // A frame at 110 ends the stall. The check at 110 sees an age of 0, the one at 120 an age of
    // 10 seconds, which is a second stall.
    freshness.lastFrameAt["camera-5"] = at + 10;
    monitor.noteFlaps(at + 10, connected, remote, freshness);
    monitor.noteFlaps(at + 20, connected, remote, freshness);
    EXPECT_EQ(monitor.policies.at("camera-5").flaps.size(), 2u);
}

}  // namespace
}  // namespace lumetra
