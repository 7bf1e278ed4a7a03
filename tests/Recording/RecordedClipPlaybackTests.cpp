/*
 * Runs single RecordedClipPlayback clips on a virtual clock and checks frame times, positions and
 * end notices. The fixture's make() fills a Configuration whose callbacks write to the recorder
 * and whose hops and pacing come from the driver, so a clip advances as the test runs the driver.
 * Frames are noted when the pacing lets them through, and images when the hop delivers them to
 * onFrame. Two tests build their own Configuration, because they need a file that cannot be read
 * or a hop that holds its work back.
 */
#include "Recording/RecordedClipPlayback.h"

#include "Recording/PlaybackTesting.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace lumetra {
namespace {

using testing::ObservedFrame;
using testing::PlaybackClockDriver;
using testing::PlaybackRecorder;

// The spacing of frames at 30 a second, used as tolerance where a frame boundary decides the exact
// time.
constexpr double frameSeconds = 1.0 / 30;

// Holds what the tests share: the clock, the clips made, the recorder and a folder for broken
// files. Callbacks capture the fixture, so clips are stopped in the destructor body, before the
// recorder is destroyed.
struct ClipPlaybackTest : ::testing::Test {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>(100.0);
    // Let go after the driver has let their loops end.
    std::vector<std::shared_ptr<RecordedClipPlayback>> made;
    PlaybackClockDriver driver{main};
    PlaybackRecorder recorder{driver};
    testing::TempDir folder;

    // Without a url the clip is a cached MP4 of clipSeconds, so an absent url cannot be passed on
    // through here. durationSeconds changes the row alone, which lets the row disagree with the
    // file.
    std::shared_ptr<RecordedClipPlayback> make(
        double clipSeconds, bool loops, std::optional<double> sharedWallStart = {},
        std::optional<std::filesystem::path> url = std::nullopt, double startOffset = 0,
        std::optional<double> durationSeconds = {}) {
        RecordedClipPlayback::Configuration c;
        c.recording = testing::clipRow(durationSeconds.value_or(clipSeconds));
        c.identity = "clip:TEST";
        c.url = url ? url : std::optional(testing::cachedMP4({.seconds = clipSeconds}));
        c.sharedWallStart = sharedWallStart;
        c.loops = loops;
        c.startOffset = startOffset;
        c.frameObserver = [this](double clipTime) { recorder.observe("clip:TEST", clipTime); };
        c.scheduleHop = driver.hop();
        c.onFrame = [this](const std::string& identity, const Image& image) {
            recorder.images.emplace_back(identity, image);
        };
        c.onEnd = [this](const std::string& identity) { recorder.ended.push_back(identity); };
        c.pacing = driver.pacing();
        c.makeImage = testing::cpuImageMaker();
        made.push_back(RecordedClipPlayback::make(std::move(c)));
        return made.back();
    }

    ~ClipPlaybackTest() override {
        for (const auto& playback : made) {
            playback->stop();
        }
    }
};

// Every frame went out at origin + its clip time past the first.
void expectPaced(const std::vector<ObservedFrame>& frames, double origin, double firstClipTime) {
    // A frame before firstClipTime is expected at origin itself, because the difference is cut off
    // at 0. An empty list would pass, so callers first assert that there are frames.
    for (const auto& frame : frames) {
        EXPECT_NEAR(frame.hostTime, origin + std::max(0.0, frame.clipTime - firstClipTime), 1e-6)
            << "clip time " << frame.clipTime;
    }
}

TEST_F(ClipPlaybackTest,
       AloneShowsItsFirstFrameAtOnceThenKeepsItsSpacingAndSeeksFromTheFirstFrame) {
    auto clip = make(3.0, false);
    EXPECT_EQ(RecordedClipPlayback::queueLabel(clip->recording()),
              "com.korrin.lumetra.playback." + clip->recording().id.string());
    const double started = driver.now();
    clip->start();
    driver.runFor(1.0);
    auto frames = recorder.observedOf("clip:TEST");
    ASSERT_GE(frames.size(), 30u);
    EXPECT_NEAR(frames.front().clipTime, 0, 1e-6);
    // With no shared start the first frame goes out at start() itself, with no wait in front of
    // it.
    EXPECT_NEAR(frames.front().hostTime, started, 1e-6);
    expectPaced(frames, started, 0);
    // The driver runs the hops as time passes, so no frame is replaced before it is delivered.
    EXPECT_EQ(recorder.images.size(), frames.size());
    ASSERT_NE(recorder.images.back().second.cpuPixels(), nullptr);
    EXPECT_EQ(recorder.images.back().second.cpuPixels()->pixels.width, 64);
    EXPECT_NEAR(clip->position(driver.now()), 1.0, 1e-6);

    // A seek: the running pass stops at its next look; the new one reads from 1.5.
    recorder.clearObserved();
    const double sought = driver.now();
    EXPECT_TRUE(clip->seek(1.5, sought, 0, true));
    driver.runFor(0.3);
    frames = recorder.observedOf("clip:TEST");
    ASSERT_FALSE(frames.empty());
    // The first frame shown is the one that covers 1.5: at or before it, and less than one frame
    // earlier.
    EXPECT_LE(frames.front().clipTime, 1.5 + 1e-6);
    EXPECT_GT(frames.front().clipTime, 1.5 - frameSeconds);
    // The old pass saw the seek at its next look, at most 20 ms on.
    const double firstShown = frames.front().hostTime;
    EXPECT_LE(firstShown - sought, RecordedClipPlayback::maxSleep + 1e-6);
    expectPaced(frames, firstShown, frames.front().clipTime);
    // The position counts from 1.5, the place asked for, and from the moment the first frame was
    // shown, not from the seek.
    EXPECT_NEAR(clip->position(driver.now()), 1.5 + driver.now() - firstShown, 1e-6);

    // To its end: a clip that does not loop stops there with one end notice, position capped.
    driver.runFor(3.0);
    // About 3.3 s after a seek to 1.5 the clip would be near 4.8, well past its 3 s.
    EXPECT_EQ(clip->state(), RecordedClipPlayback::State::stopped);
    EXPECT_EQ(recorder.ended, std::vector<std::string>{"clip:TEST"});
    EXPECT_DOUBLE_EQ(clip->position(driver.now()), 3.0);
    // A stopped clip refuses a seek, and the stop() after it must not send a second end notice.
    EXPECT_FALSE(clip->seek(1.0, driver.now(), 0, true));
    clip->stop();
    EXPECT_EQ(recorder.ended.size(), 1u);
    EXPECT_EQ(driver.activeLoops(), 0);
}

TEST_F(ClipPlaybackTest, ALoopStartsAgainAtClipTimeZeroAndItsPositionWraps) {
    auto clip = make(1.0, true);
    const double started = driver.now();
    clip->start();
    driver.runFor(1.5);
    const auto frames = recorder.observedOf("clip:TEST");
    // The search starts at the second frame because the first one also has clip time 0.
    auto wrapped = std::find_if(frames.begin() + 1, frames.end(),
                                [](const ObservedFrame& frame) { return frame.clipTime < 1e-6; });
    ASSERT_NE(wrapped, frames.end());
    EXPECT_NEAR(wrapped->hostTime, started + 1.0, 2 * frameSeconds);
    // 1.5 s into a clip of 1 s leaves 0.5.
    EXPECT_NEAR(clip->position(driver.now()), 0.5, 2 * frameSeconds);
    // Starting over is not an end; the single notice comes from stop().
    EXPECT_TRUE(recorder.ended.empty());
    clip->stop();
    EXPECT_EQ(recorder.ended.size(), 1u);
    const auto count = recorder.images.size();
    driver.runFor(0.5);
    EXPECT_EQ(recorder.images.size(), count) << "no frame reaches onFrame after the stop";
    EXPECT_EQ(recorder.ended.size(), 1u);
    EXPECT_EQ(driver.activeLoops(), 0);
}

TEST_F(ClipPlaybackTest, APauseOfTenSecondsShiftsLaterFramesAndTheSeekWhilePausedShowsOneFrame) {
    auto clip = make(3.0, false);
    const double started = driver.now();
    clip->start();
    driver.runFor(0.5);
    clip->pause(driver.now());
    const double pausedAt = clip->position(driver.now());
    EXPECT_NEAR(pausedAt, 0.5, 1e-6);
    recorder.clearObserved();
    const auto imagesBefore = recorder.images.size();
    driver.runFor(5.0);
    EXPECT_TRUE(recorder.observedOf("clip:TEST").empty());
    // Exactly equal, not just near: the position stands still while paused, however long the clock
    // runs.
    EXPECT_DOUBLE_EQ(clip->position(driver.now()), pausedAt);

    // One frame at the new place, held; the position reads the new offset.
    ASSERT_TRUE(clip->seek(2.0, driver.now(), 0, true));
    driver.runFor(1.0);
    auto frames = recorder.observedOf("clip:TEST");
    // The paused seek lets one frame through and then holds, though a full second passes.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames.front().clipTime, 2.0, frameSeconds);
    EXPECT_EQ(recorder.images.size(), imagesBefore + 1);
    EXPECT_NEAR(clip->position(driver.now()), 2.0, 1e-6);
    // Goes back to the place of the pause. Its one frame is cleared below, so what is recorded
    // later comes from the resume.
    ASSERT_TRUE(clip->seek(0.5, driver.now(), 0, true));
    driver.runFor(4.0);
    recorder.clearObserved();

    // Resumed 10 s after the pause: the later frames keep their spacing from there.
    const double resumed = driver.now();
    // The pause began at 0.5 s, and 5 + 1 + 4 s have passed since.
    EXPECT_NEAR(resumed - (started + 0.5), 10.0, 1e-6);
    clip->resume(resumed);
    driver.runFor(0.5);
    frames = recorder.observedOf("clip:TEST");
    ASSERT_GE(frames.size(), 10u);
    for (const auto& frame : frames) {
        // The first frame after the resume can be due up to one frame later than the resume
        // itself, hence the wider tolerance.
        EXPECT_NEAR(frame.hostTime, resumed + (frame.clipTime - frames.front().clipTime),
                    frameSeconds + 1e-6);
    }
    EXPECT_NEAR(clip->position(driver.now()), 1.0, frameSeconds);
    clip->stop();
}

TEST_F(ClipPlaybackTest, AMemberDueLaterShowsNothingBeforeItsSharedStart) {
    const double due = driver.now() + 0.25;
    auto clip = make(1.0, false, due);
    clip->start();
    driver.runFor(0.2);
    EXPECT_TRUE(recorder.observedOf("clip:TEST").empty());
    // 0.05 s before the shared start the position reads 0, not a negative time.
    EXPECT_DOUBLE_EQ(clip->position(driver.now()), 0);
    driver.runFor(0.3);
    const auto frames = recorder.observedOf("clip:TEST");
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.front().hostTime, due, 1e-6);
    expectPaced(frames, due, 0);
    clip->stop();
}

TEST_F(ClipPlaybackTest, AClipThatCannotBeReadEndsOnceEvenWhenItLoops) {
    std::ofstream(folder / "broken.mp4") << "not a movie";
    // A file with the wrong content, a file that does not exist, and no path at all.
    const std::vector<std::optional<std::filesystem::path>> files = {
        folder / "broken.mp4", folder / "missing.mp4", std::nullopt};
    for (const auto& file : files) {
        recorder.ended.clear();
        RecordedClipPlayback::Configuration c;
        c.recording = testing::clipRow(1.0);
        c.identity = "clip:BROKEN";
        c.url = file;
        // Looping is on to show that a failed read does not start the clip over: a second attempt
        // would leave a second end notice or a running loop.
        c.loops = true;
        c.scheduleHop = driver.hop();
        c.onEnd = [this](const std::string& identity) { recorder.ended.push_back(identity); };
        c.pacing = driver.pacing();
        auto clip = made.emplace_back(RecordedClipPlayback::make(std::move(c)));
        clip->start();
        driver.runFor(1.0);
        EXPECT_EQ(recorder.ended, std::vector<std::string>{"clip:BROKEN"})
            << (file ? file->string() : "refused name");
        EXPECT_EQ(clip->state(), RecordedClipPlayback::State::stopped);
        EXPECT_EQ(driver.activeLoops(), 0);
    }
}

TEST_F(ClipPlaybackTest, PositionFollowsTheDurationOfItsRow) {
    struct Case {
        double duration;
        bool loops;
        double after;
        double expected;
    };
    // The clip is not started: its position follows from the shared start and the row's duration,
    // although the file is 1 s long. A duration of 0 or less gives 0. With 0.4 s, 0.7 is capped at
    // 0.4, and a loop at 0.5 has wrapped to 0.1.
    for (const Case& c : {Case{0, true, 0.5, 0}, Case{-2, false, 0.5, 0},
                          Case{0.4, false, 0.7, 0.4}, Case{0.4, true, 0.5, 0.1}}) {
        auto clip = make(1.0, c.loops, driver.now(), std::nullopt, 0, c.duration);
        EXPECT_NEAR(clip->position(driver.now() + c.after), c.expected, 1e-9)
            << c.duration << " " << c.loops;
    }
}

TEST_F(ClipPlaybackTest, ANewestFrameReplacesOneStillWaitingForTheMainThread) {
    std::vector<RecordedClipPlayback::WorkItem> held;
    RecordedClipPlayback::Configuration c;
    c.recording = testing::clipRow(1.0);
    c.identity = "clip:BUSY";
    c.url = testing::cachedMP4({.seconds = 1.0});
    // Puts the work in held rather than running it, like a main thread too busy to take a frame.
    // The push is itself posted to main, so held is not touched from the playback queue.
    c.scheduleHop = [&](RecordedClipPlayback::WorkItem work) {
        main->post([&held, work = std::move(work)] { held.push_back(work); });
    };
    c.frameObserver = [this](double clipTime) { recorder.observe("clip:BUSY", clipTime); };
    c.onFrame = [this](const std::string& identity, const Image& image) {
        recorder.images.emplace_back(identity, image);
    };
    c.pacing = driver.pacing();
    c.makeImage = testing::cpuImageMaker();
    auto clip = made.emplace_back(RecordedClipPlayback::make(std::move(c)));
    clip->start();
    driver.runFor(0.5);
    ASSERT_GE(recorder.observedOf("clip:BUSY").size(), 10u);
    // Ten or more frames were let through, but while one hop is outstanding no further one is
    // scheduled.
    ASSERT_EQ(held.size(), 1u) << "one delivery at a time";
    // Running the one held hop hands over a single image; the frames replaced meanwhile do not
    // follow.
    held.front()();
    EXPECT_EQ(recorder.images.size(), 1u);
    // The hop refers to held, a local of this test, so the clip is stopped and the driver settled
    // before held goes out of scope.
    clip->stop();
    driver.settle();
}

}  // namespace
}  // namespace lumetra
