/*
 * Plays MultiClipPlayback sessions of real MP4 clips on a virtual clock and checks when the frames
 * of each member go out. The fixture's make() connects the session's callbacks to the recorder,
 * revived and allEnded; a test then moves the driver forward and compares what was recorded with
 * the session's timeline. On that timeline a member's clip time is the session position less its
 * start delay. Starting, or seeking while playing, puts 0.25 s before the position begins to move,
 * which is why that amount is in so many expected times.
 */
#include "Recording/MultiClipPlayback.h"

#include "Recording/PlaybackTesting.h"
#include "Recording/PlaybackTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::PlaybackClockDriver;
using testing::PlaybackRecorder;

// Tolerance for clip times after a seek: the frame shown is a whole one, so it can lie up to one
// frame, at 30 a second, from the place asked for.
constexpr double frameSeconds = 1.0 / 30;

// The order of the members matters: driver needs main, and recorder needs driver. They are
// destroyed in reverse, so the sessions in made are released after the driver and the recorder are
// gone.
struct SessionPlaybackTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>(100.0);
    std::vector<std::shared_ptr<MultiClipPlayback>> made;
    PlaybackClockDriver driver{main};
    PlaybackRecorder recorder{driver};
    std::vector<std::pair<std::string, std::string>> revived;
    int allEnded = 0;

    // The length of the real file comes from clipSeconds, apart from the duration in the row. A
    // row without an entry there gets /dev/null, which holds no movie, and so becomes an
    // unreadable member. The callbacks capture the fixture, so a session must be stopped while the
    // fixture still exists.
    std::shared_ptr<MultiClipPlayback> make(std::vector<Recording> rows,
                                            std::map<UUID, double> clipSeconds) {
        MultiClipPlayback::Configuration c;
        c.sessionID = UUID::random();
        c.label = "Session";
        c.recordings = std::move(rows);
        c.onClipEnded = [this](const std::string& identity) { recorder.ended.push_back(identity); };
        c.onClipRevived = [this](const std::string& identity, const std::string& name) {
            revived.emplace_back(identity, name);
        };
        c.urlFor = [clipSeconds](const Recording& row) -> std::optional<std::filesystem::path> {
            auto found = clipSeconds.find(row.id);
            if (found == clipSeconds.end()) {
                return std::filesystem::path("/dev/null");
            }
            return testing::cachedMP4({.seconds = found->second});
        };
        c.onFrame = [this](const std::string& identity, const Image& image) {
            recorder.images.emplace_back(identity, image);
        };
        // Runs on the playback queues, unlike the other callbacks, so it goes through observe(),
        // which takes the recorder's lock.
        c.frameObserver = [this](const std::string& identity, double clipTime) {
            recorder.observe(identity, clipTime);
        };
        c.onAllEnded = [this] { ++allEnded; };
        c.scheduleHop = driver.hop();
        c.pacing = driver.pacing();
        c.makeImage = testing::cpuImageMaker();
        made.push_back(MultiClipPlayback::make(std::move(c)));
        return made.back();
    }

    // stop() can still report ends into recorder and allEnded, so it has to run here, before the
    // members are destroyed.
    ~SessionPlaybackTest() override {
        for (const auto& session : made) {
            session->stop();
        }
    }
};

TEST(SessionPlaybackTimeline, DelaysPrimaryAndDuration) {
    auto a = testing::clipRow(10, 2.0, "A");
    auto b = testing::clipRow(8, std::nullopt, "B");
    auto c = testing::clipRow(3, 5.5, "C");
    // The delays keep the order of the rows given, and B's missing offset counts as 0.
    EXPECT_EQ(MultiClipPlayback::startDelays({a, b, c}), (std::vector<double>{2.0, 0, 5.5}));
    EXPECT_EQ(MultiClipPlayback::startDelays({}), std::vector<double>{});
    // A negative offset counts as 0; absent offsets start together.
    EXPECT_EQ(MultiClipPlayback::startDelays({testing::clipRow(1, 3.0), testing::clipRow(1, -4.0)}),
              (std::vector<double>{3.0, 0}));
    // B starts at 0 and so leads. A before C fits both the listed order and the start order, so
    // this case does not tell the two apart.
    auto ordered = MultiClipPlayback::primaryFirst({a, b, c});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].displayLabel, "B");
    EXPECT_EQ(ordered[1].displayLabel, "A");
    EXPECT_EQ(ordered[2].displayLabel, "C");
    // Within the 0.25 s lead the first listed stays first.
    auto d = testing::clipRow(1, 0.2, "D");
    auto e = testing::clipRow(1, 0.0, "E");
    EXPECT_EQ(MultiClipPlayback::primaryFirst({d, e})[0].displayLabel, "D");

    const std::vector<double> delays{0, 2.0, 5.5};
    const std::vector<double> durations{8, 10};
    // The latest end counts: 0 + 8 = 8 and 2 + 10 = 12. The third delay has no duration beside it
    // and adds nothing.
    EXPECT_DOUBLE_EQ(PlaybackTimeline::sessionDuration(delays, durations), 12);
    EXPECT_DOUBLE_EQ(PlaybackTimeline::sessionDuration({}, {}), 0);
    const std::vector<double> negative{-1};
    // -1 + -1 would be -2; a session's length does not go below 0.
    EXPECT_DOUBLE_EQ(PlaybackTimeline::sessionDuration(negative, negative), 0);

    EXPECT_EQ(PlaybackTimeline::cameraIdentity(a), "clip:" + a.id.string().substr(0, 8));
    EXPECT_EQ(PlaybackTimeline::cameraDisplayName(a), "CLIP \u00b7 A");
    EXPECT_EQ(PlaybackTimeline::withoutPlaybackIdentities({"cam-1", "clip:0A1B2C3D", "cam-2"}),
              (std::vector<std::string>{"cam-1", "cam-2"}));
}

// The worked example, on real clips of 10, 8 and 3 s: B, A, C with delays 0, 2.0 and 5.5.
TEST_F(SessionPlaybackTest, ThreeClipsShareOneTimelineAndASeekStopsAndRevivesMembers) {
    auto a = testing::clipRow(10, 2.0, "A");
    auto b = testing::clipRow(8, std::nullopt, "B");
    auto c = testing::clipRow(3, 5.5, "C");
    const std::string A = PlaybackTimeline::cameraIdentity(a);
    const std::string B = PlaybackTimeline::cameraIdentity(b);
    const std::string C = PlaybackTimeline::cameraIdentity(c);
    const double T = driver.now();
    auto session = make({a, b, c}, {{a.id, 10}, {b.id, 8}, {c.id, 3}});
    EXPECT_EQ(session->identities(), (std::vector<std::string>{B, A, C}));
    // The ends are B at 8, A at 2 + 10 = 12 and C at 5.5 + 3 = 8.5.
    EXPECT_DOUBLE_EQ(session->sessionDuration(), 12);
    session->start();
    driver.runUntil(T + 6.0);
    // A first frame is due at T + 0.25 + the member's delay, and after 6.0 s the position is 6.0 -
    // 0.25 = 5.75.
    EXPECT_NEAR(recorder.observedOf(B).front().hostTime, T + 0.25, 1e-6);
    EXPECT_NEAR(recorder.observedOf(A).front().hostTime, T + 2.25, 1e-6);
    EXPECT_NEAR(recorder.observedOf(C).front().hostTime, T + 5.75, 1e-6);
    EXPECT_NEAR(session->position(driver.now()), 5.75, 1e-6);

    // Seek to 9.0: B and C are past their ends and withdrawn; A goes on at 7.0.
    recorder.clearObserved();
    const double U = driver.now();
    // A's clip time is 9 - 2 = 7. B would be at 9 of 8 s and C at 3.5 of 3 s.
    session->seek(9.0);
    driver.runFor(0.5);
    std::vector<std::string> ended = recorder.ended;
    // The identities come from random ids and the order of the two end notices is not part of the
    // check, so both lists are sorted.
    std::sort(ended.begin(), ended.end());
    std::vector<std::string> expected{B, C};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ended, expected);
    auto framesA = recorder.observedOf(A);
    ASSERT_FALSE(framesA.empty());
    EXPECT_NEAR(framesA.front().clipTime, 7.0, frameSeconds);
    EXPECT_NEAR(framesA.front().hostTime, U + 0.25, 1e-6);
    EXPECT_TRUE(recorder.observedOf(B).empty());
    EXPECT_EQ(allEnded, 0);

    // Back to 1.0: A waits 1 s more; B and C are brought back and reported.
    recorder.clearObserved();
    recorder.ended.clear();
    const double V = driver.now();
    session->seek(1.0);
    // Checked before the clock moves on: the notices come from within seek() itself. A is missing
    // because it had not ended.
    EXPECT_EQ(revived, (std::vector<std::pair<std::string, std::string>>{{B, "CLIP \u00b7 B"},
                                                                         {C, "CLIP \u00b7 C"}}));
    driver.runFor(5.0);
    EXPECT_TRUE(recorder.ended.empty()) << "late end notices of the old playbacks change nothing";
    // With the position at 1.0 from V + 0.25 on, A is due 2 - 1 = 1 s later and C 5.5 - 1 = 4.5 s
    // later, while B is already 1 s into its clip.
    EXPECT_NEAR(recorder.observedOf(A).front().hostTime, V + 1.25, 1e-6);
    EXPECT_NEAR(recorder.observedOf(A).front().clipTime, 0, 1e-6);
    EXPECT_NEAR(recorder.observedOf(B).front().hostTime, V + 0.25, 1e-6);
    EXPECT_NEAR(recorder.observedOf(B).front().clipTime, 1.0, frameSeconds);
    EXPECT_NEAR(recorder.observedOf(C).front().hostTime, V + 4.75, 1e-6);
    EXPECT_GT(recorder.imagesOf(C), 0u);

    // To the end: the session is over once every member has ended.
    driver.runFor(8.0);
    // The position was 5.75 before these 8 s, so the timeline has run past its end at 12.
    EXPECT_EQ(recorder.ended.size(), 3u);
    EXPECT_EQ(allEnded, 1);
    EXPECT_TRUE(session->isStopped());
    EXPECT_DOUBLE_EQ(session->position(driver.now()), 12);
    // A session that is over ignores both calls: no paused position appears and no member is
    // revived.
    session->seek(1.0);
    session->pause(driver.now());
    EXPECT_FALSE(session->pausedPosition());
    EXPECT_EQ(revived.size(), 2u);
}

TEST_F(SessionPlaybackTest, PausedSeeksShowOneFrameAndResumeKeepsTheSpacing) {
    auto a = testing::clipRow(3, 0.0, "A");
    auto b = testing::clipRow(3, 1.0, "B");
    const std::string A = PlaybackTimeline::cameraIdentity(a);
    const std::string B = PlaybackTimeline::cameraIdentity(b);
    auto session = make({a, b}, {{a.id, 3}, {b.id, 3}});
    session->start();
    driver.runFor(1.0);
    session->pause(driver.now());
    ASSERT_TRUE(session->pausedPosition());
    // 1.0 s less the 0.25 s start. B, due at 1.0, has not begun yet.
    EXPECT_NEAR(*session->pausedPosition(), 0.75, 1e-6);
    driver.runFor(2.0);
    EXPECT_NEAR(session->position(driver.now()), 0.75, 1e-6);

    recorder.clearObserved();
    session->seek(2.0);
    // A paused seek sets the position at once and exactly, with no 0.25 s to wait.
    EXPECT_DOUBLE_EQ(*session->pausedPosition(), 2.0);
    driver.runFor(2.0);
    ASSERT_EQ(recorder.observedOf(A).size(), 1u);
    EXPECT_NEAR(recorder.observedOf(A).front().clipTime, 2.0, frameSeconds);
    ASSERT_EQ(recorder.observedOf(B).size(), 1u);
    EXPECT_NEAR(recorder.observedOf(B).front().clipTime, 1.0, frameSeconds);

    recorder.clearObserved();
    const double resumed = driver.now();
    session->resume(resumed);
    driver.runFor(0.5);
    // Resuming adds no wait either: 2.0 + 0.5.
    EXPECT_NEAR(session->position(driver.now()), 2.5, 1e-6);
    for (const std::string& identity : {A, B}) {
        auto frames = recorder.observedOf(identity);
        ASSERT_GE(frames.size(), 10u);
        for (const auto& frame : frames) {
            // Compares gaps between frames, not absolute times, so it holds whatever frame comes
            // first after the resume.
            EXPECT_NEAR(frame.hostTime - frames.front().hostTime,
                        frame.clipTime - frames.front().clipTime, frameSeconds + 1e-6);
        }
    }

    // Seeks beyond both ends clamp; not a number goes to 0.
    session->seek(-3);
    // -3 becomes 0, and 0.5 s later the position is 0.5 - 0.25.
    EXPECT_NEAR(session->position(driver.now() + 0.5), 0.25, 1e-6);
    session->seek(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(session->position(driver.now() + 0.25), 0, 1e-6);
    session->seek(100);
    driver.runFor(0.5);
    // 100 becomes 4.0, the end of B at 1 + 3. Both members are past their ends there, so the
    // session finishes.
    EXPECT_EQ(allEnded, 1);
    EXPECT_DOUBLE_EQ(session->position(driver.now()), 4.0);
}

TEST_F(SessionPlaybackTest, StopReportsEveryMemberOnceAndUnreadableMembersEndAtOnce) {
    auto a = testing::clipRow(3, 0.0, "A");
    auto broken = testing::clipRow(3, 0.0, "Broken");
    auto c = testing::clipRow(3, 0.5, "C");
    auto session = make({a, broken, c}, {{a.id, 3}, {c.id, 3}});
    session->start();
    driver.runFor(1.0);
    // The unreadable member ends long before the 3 s in its row, and the others play on.
    EXPECT_EQ(recorder.ended, std::vector<std::string>{PlaybackTimeline::cameraIdentity(broken)});
    EXPECT_FALSE(session->isStopped());
    session->stop();
    // Stopping adds the two members still open and does not report the broken one again.
    EXPECT_EQ(recorder.ended, (std::vector<std::string>{PlaybackTimeline::cameraIdentity(broken),
                                                        PlaybackTimeline::cameraIdentity(a),
                                                        PlaybackTimeline::cameraIdentity(c)}));
    EXPECT_EQ(allEnded, 1);
    session->stop();
    driver.runFor(0.5);
    EXPECT_EQ(recorder.ended.size(), 3u);
    EXPECT_EQ(allEnded, 1);

    // A session of unreadable members is over at once.
    recorder.ended.clear();
    auto none = make({testing::clipRow(2), testing::clipRow(2)}, {});
    none->start();
    driver.runFor(0.5);
    EXPECT_EQ(recorder.ended.size(), 2u);
    EXPECT_TRUE(none->isStopped());
    // allEnded was not reset: one from the first session and one from this.
    EXPECT_EQ(allEnded, 2);
}

}  // namespace
}  // namespace lumetra
