/*
 * Drives the beat engine from start request to tempo clock without a sound device or real time. A
 * fake capture graph delivers the samples, a manual queue runs the timers and posted work, and the
 * tests look at the engine, the clock bus and the graph's counters. A start passes through
 * permission, prepare and start answers, each of which can be held back, refused or made to fail.
 * Answers are handled on the queue, so tests run it until idle or advance it before they check the
 * outcome.
 */
#include "Audio/AudioBeatEngine.h"
#include "FakeAudioCapture.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "SyntheticAudio.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::FakeCaptureGraph;
using Source = ClockBus::Source;

// The engine holds pointers to the queue and the clock, so both are declared before it and outlive
// it. Wall time stands still unless a test moves it; advancing the queue alone does not. The
// subscription counts change notices from the bus, which lets a test prove that the engine left
// the clock alone.
struct AudioBeatEngineTests : ::testing::Test {
    ManualMainQueue queue;
    std::chrono::system_clock::time_point wallNow{std::chrono::hours(500000)};
    ClockBus clock{queue.clock(), [this] { return wallNow; }};
    int writes = 0;
    Subscription counting = clock.objectWillChange().connect([this] { ++writes; });
    std::shared_ptr<FakeCaptureGraph> graph = std::make_shared<FakeCaptureGraph>();
    std::shared_ptr<AudioBeatEngine> engine;
    int permissionRequests = 0;
    std::vector<std::function<void(bool)>> pendingAnswers;

    AudioBeatEngineTests() {
        engine =
            AudioBeatEngine::create({&queue, queue.clock(), [this] { return wallNow; }, &clock});
        engine->captureGraphOverride = graph;
    }

    // Keeps each permission callback instead of answering it, in order of request. A test can then
    // answer request i through pendingAnswers[i] at any later point, even after the start it
    // belonged to is over.
    void holdPermissionAnswers() {
        engine->requestMicAccess = [this](std::function<void(bool)> completion) {
            ++permissionRequests;
            pendingAnswers.push_back(std::move(completion));
        };
    }

    // Plays audio in 30 Hz slices, as the tap would deliver it between ticks: each once its
    // last sample has arrived.
    void play(const std::vector<float>& samples) {
        // 48000 / 30 samples. A remainder shorter than one slice is not played.
        const std::size_t slice = 1600;
        for (std::size_t offset = 0; offset + slice <= samples.size(); offset += slice) {
            // Time moves before the slice is fed, so its last sample lies at the present and none
            // in the future. Timers that fall due here run before the engine has this slice.
            queue.advance(1.0 / 30);
            wallNow += std::chrono::microseconds(33333);
            graph->feed(std::span(samples).subspan(offset, slice));
        }
    }
};

TEST_F(AudioBeatEngineTests, ClickTrackDrivesTheTempoClockWithOneBeatPerClick) {
    engine->start();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(graph->blockFrames, 512u);
    EXPECT_EQ(engine->sampleRate(), 48000);

    // Queue time of the first sample, needed to turn the engine's beat times into seconds of
    // audio.
    const double audioStart = queue.now();
    const auto clicks = testing::clickTrack(128, 24);
    play(std::vector<float>(clicks.begin(), clicks.begin() + 48000 * 12));
    const long beatsAtTwelve = engine->beatCount();
    play(std::vector<float>(clicks.begin() + 48000 * 12, clicks.end()));

    EXPECT_NEAR(engine->bpm(), 128, 1);
    EXPECT_GE(engine->confidence(), 0.32);
    EXPECT_TRUE(engine->playing());
    EXPECT_TRUE(engine->hasStableGrid());
    // 12 s at 128 BPM hold 25.6 beats. Counting starts at twelve seconds, so the time the tracker
    // needs to find the tempo does not blur the result.
    EXPECT_NEAR(double(engine->beatCount() - beatsAtTwelve), 12 * 128 / 60.0, 1.0);
    // The grid's beat is the click's time (the track clicks from 0.25 s), not the tick's.
    const double sinceFirstClick = engine->lastBeatTime() - audioStart - 0.25;
    const double interval = 60.0 / 128;
    // Takes away the nearest whole number of intervals, which leaves the signed distance to the
    // closest click. With 0.46875 s per beat, a beat 23.44 s after the first click is 50 intervals
    // (23.4375 s) plus 0.0025 s, inside the 10 ms allowed.
    EXPECT_NEAR(sinceFirstClick - interval * std::round(sinceFirstClick / interval), 0, 0.01);
    ASSERT_TRUE(engine->latestAudioFrame());

    EXPECT_EQ(clock.source(), Source::audio);
    EXPECT_TRUE(clock.playing());
    EXPECT_NEAR(clock.bpm(), 128, 1);
    // Anchored at this tick: the snapshot now is the engine's beat count and phase.
    const ClockSnapshot snapshot = clock.snapshot(queue.now());
    EXPECT_TRUE(snapshot.isActive);
    EXPECT_NEAR(snapshot.positionBeats, double(engine->beatCount()) + clock.phase(), 1e-9);
    EXPECT_NEAR(clock.positionBeats(), snapshot.positionBeats, 1e-9);

    const double bpm = engine->bpm();
    const long beats = engine->beatCount();
    // Stop clears what describes live sound, the playing flag and the latest frame, but keeps the
    // last tempo and beat count readable.
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->playing());
    EXPECT_FALSE(engine->latestAudioFrame());
    EXPECT_EQ(engine->bpm(), bpm);
    EXPECT_EQ(engine->beatCount(), beats);
    EXPECT_FALSE(graph->tapInstalled());
    const int writesBefore = writes;
    queue.advance(1);
    EXPECT_EQ(writes, writesBefore);  // the ticker is gone
}

TEST_F(AudioBeatEngineTests, OneBadSampleIsForgottenWithinTheOnsetHistory) {
    // The music moves from 128 to 100 BPM just after the bad sample: the tracker must still find
    // onsets and follow, not keep the old tempo. The onset history is 6 s long.
    constexpr double badAt = 8;
    // The bad sample lies just after 8 s, so at 16 s the 6 s history has passed it by, with 2 s to
    // spare for the tracker to follow the new tempo.
    constexpr double settled = badAt + 6 + 2;
    auto track = testing::clickTrack(128, badAt);
    const auto slower = testing::clickTrack(100, 26 - badAt);
    track.insert(track.end(), slower.begin(), slower.end());
    // The last value is finite, so a test for NaN and infinity alone lets it through, yet its
    // square, 1e40, does not fit in a float.
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e20f}) {
        SCOPED_TRACE(bad);
        // Each bad value gets its own queue, bus, graph and engine, so damage done by one cannot
        // show up in the run of the next. Only the fixture's wall time is shared, and it just
        // keeps moving forward.
        ManualMainQueue ticks;
        ClockBus tempo{ticks.clock(), [this] { return wallNow; }};
        auto fed = std::make_shared<FakeCaptureGraph>();
        auto beats =
            AudioBeatEngine::create({&ticks, ticks.clock(), [this] { return wallNow; }, &tempo});
        beats->captureGraphOverride = fed;
        beats->start();
        ticks.runUntilIdle();
        ASSERT_TRUE(beats->isRunning());
        auto samples = track;
        // Sample 384700 falls in the first slice after the tempo change, 700 samples in.
        samples[std::size_t(badAt * 48000) + 700] = bad;
        auto play = [&](double from, double to) {
            for (auto offset = std::size_t(from * 48000); offset + 1600 <= std::size_t(to * 48000);
                 offset += 1600) {
                fed->feed(std::span(samples).subspan(offset, 1600));
                ticks.advance(1.0 / 30);
                wallNow += std::chrono::microseconds(33333);
            }
        };
        play(0, badAt);
        // The old tempo must be locked first; otherwise reaching 100 BPM later would not show that
        // the tracker moved.
        ASSERT_NEAR(beats->bpm(), 128, 1);
        play(badAt, settled);
        EXPECT_NEAR(beats->bpm(), 100, 1.5);
        EXPECT_GE(beats->confidence(), AudioBeatEngine::confidenceGate);
        EXPECT_TRUE(beats->playing());
        EXPECT_EQ(tempo.source(), Source::audio);
        EXPECT_NEAR(tempo.bpm(), 100, 1.5);
        // From 16 s to 26 s at 100 BPM there are 16.7 beats, so the grid must keep counting as
        // well as report the right tempo.
        const long before = beats->beatCount();
        play(settled, 26);
        EXPECT_NEAR(double(beats->beatCount() - before), (26 - settled) * 100 / 60, 1.0);
        ASSERT_TRUE(beats->latestAudioFrame());
        // A NaN that got into a value carried from window to window could stay there for good,
        // long after the sample itself has left the history.
        EXPECT_TRUE(std::isfinite(beats->latestAudioFrame()->level));
    }
}

TEST_F(AudioBeatEngineTests, ACaptureStartForgetsTheTempoOfTheCaptureBefore) {
    engine->start();
    queue.runUntilIdle();
    const auto clicks = testing::clickTrack(128, 12);
    play(clicks);
    ASSERT_TRUE(engine->hasStableGrid());

    // The input changes under the running capture; the new one is silent so far.
    graph->configurationChanged();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isRunning());
    // Three slices are only 0.1 s, too short for the old tempo to fade from a 6 s history.
    // Confidence 0 and the default 120 BPM therefore come from the reset at capture start.
    play(std::vector<float>(1600 * 3, 0.0f));
    EXPECT_EQ(engine->confidence(), 0);
    EXPECT_EQ(engine->bpm(), 120);
    EXPECT_FALSE(engine->hasStableGrid());
}

TEST_F(AudioBeatEngineTests, SilenceNeverTouchesTheClock) {
    engine->start();
    queue.runUntilIdle();
    play(std::vector<float>(48000 * 3, 0.0f));
    EXPECT_EQ(engine->confidence(), 0);
    EXPECT_FALSE(engine->playing());
    EXPECT_FALSE(engine->hasStableGrid());
    EXPECT_EQ(writes, 0);
    // With no writes at all, this is the source the bus began with.
    EXPECT_EQ(clock.source(), Source::external);
}

TEST_F(AudioBeatEngineTests, RecentExternalClockKeepsPrecedenceFor1point5Seconds) {
    engine->start();
    queue.runUntilIdle();
    const auto clicks = testing::clickTrack(128, 20);
    play(std::vector<float>(clicks.begin(), clicks.begin() + 48000 * 12));
    ASSERT_TRUE(engine->hasStableGrid());

    ASSERT_TRUE(clock.updateFromExternal(100, std::nullopt, std::nullopt, true));
    // Read after the external update, so that the notice for that update is not counted against
    // the engine.
    const int writesBefore = writes;
    play(std::vector<float>(clicks.begin() + 48000 * 12, clicks.begin() + 48000 * 13));  // 1 s
    EXPECT_EQ(writes, writesBefore);
    EXPECT_EQ(clock.source(), Source::external);
    EXPECT_EQ(clock.bpm(), 100);
    // This second brings the external clock's age to 2 s, past the 1.5 s limit, and the engine may
    // write again.
    play(std::vector<float>(clicks.begin() + 48000 * 13, clicks.begin() + 48000 * 14));
    EXPECT_EQ(clock.source(), Source::audio);
    EXPECT_GT(writes, writesBefore);
}

TEST_F(AudioBeatEngineTests, StartGenerationsDropLateAnswers) {
    holdPermissionAnswers();
    engine->start();
    // A start while another is pending is absorbed: it asks for no second permission.
    engine->start();
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_TRUE(engine->isStarting());

    engine->stop();
    EXPECT_FALSE(engine->isStarting());
    // The permission is granted, but for a start that stop has already ended. The prepare count of
    // 0 below shows that the late answer did not even reach the graph.
    pendingAnswers[0](true);
    queue.runUntilIdle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(graph->prepareCount, 0);

    // Stop while idle changes nothing.
    const auto generation = engine->startGeneration();
    engine->stop();
    EXPECT_EQ(engine->startGeneration(), generation);

    // A refusal shows; a later start asks again.
    engine->start();
    // The refusal answers the second request. The start after it makes the third, which is left
    // open for the restart below to overtake.
    pendingAnswers[1](false);
    queue.runUntilIdle();
    EXPECT_TRUE(engine->permissionDenied());
    EXPECT_FALSE(engine->isStarting());
    engine->start();
    EXPECT_EQ(permissionRequests, 3);

    // An answer that arrives after a restart is ignored; the restart asks nothing.
    engine->restartCapture();
    queue.runUntilIdle();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(permissionRequests, 3);
    // Only a change would matter here: the late refusal must leave the flag as the restart left
    // it, whichever value that is.
    const bool denied = engine->permissionDenied();
    pendingAnswers[2](false);
    queue.runUntilIdle();
    EXPECT_EQ(engine->permissionDenied(), denied);
    EXPECT_TRUE(engine->isRunning());
}

TEST_F(AudioBeatEngineTests, ConfigurationChangeRestartsOnlyARunningCapture) {
    graph->answerStartAtOnce = false;
    engine->start();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isStarting());
    // The start has been asked for but not answered, so the engine is not running yet. The change
    // must not begin a second attempt, and the prepare count stays at 1.
    graph->configurationChanged();
    queue.runUntilIdle();
    EXPECT_EQ(graph->prepareCount, 1);

    graph->answerStart();
    queue.runUntilIdle();
    ASSERT_TRUE(engine->isRunning());
    // Lets the restart finish within the next runUntilIdle, without another answer by hand.
    graph->answerStartAtOnce = true;
    graph->configurationChanged();
    queue.runUntilIdle();
    EXPECT_EQ(graph->prepareCount, 2);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_FALSE(engine->isStarting());
}

TEST_F(AudioBeatEngineTests, FailedStartsAreRetriedWithABackOffAndLoggedOncePerOutage) {
    testing::LogCapture log;
    graph->startError = "device busy";
    engine->start();
    queue.runUntilIdle();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(engine->isStarting());  // it still means to run
    EXPECT_FALSE(graph->tapInstalled());
    EXPECT_EQ(graph->startCount, 1);

    // 0.5 s, then twice the last wait, at most 8 s.
    for (const double wait : {0.5, 1.0, 2.0, 4.0, 8.0, 8.0}) {
        SCOPED_TRACE(wait);
        const int starts = graph->startCount;
        // Stops 10 ms short of the wait, then covers the rest, which pins each retry to its time
        // and not just to its order.
        queue.advance(wait - 0.01);
        EXPECT_EQ(graph->startCount, starts);
        queue.advance(0.01);
        EXPECT_EQ(graph->startCount, starts + 1);
        EXPECT_TRUE(engine->isStarting());
    }
    EXPECT_EQ(log.count(LogCategory::audio, "beat audio: engine start failed: device busy"), 1u);
    EXPECT_EQ(engine->startFailure(), "device busy");

    graph->startError.reset();
    // The wait has reached its ceiling, so the next attempt is again 8 s away. The seven failures
    // in the log line are the first start and the six retries above.
    queue.advance(8);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_FALSE(engine->isStarting());
    EXPECT_EQ(engine->startFailure(), std::nullopt);
    EXPECT_EQ(log.count(LogCategory::audio, "beat audio: capture runs again after 7 failed starts"),
              1u);

    // The next outage is logged again and starts from the shortest wait.
    graph->startError = "device gone";
    graph->configurationChanged();
    queue.runUntilIdle();
    EXPECT_EQ(log.count(LogCategory::audio, "beat audio: engine start failed: device gone"), 1u);
    // Taken after the failed restart, so the next retry is the only start counted. It comes after
    // 0.5 s, not 8 s: the successful run has reset the wait.
    const int starts = graph->startCount;
    queue.advance(0.5);
    EXPECT_EQ(graph->startCount, starts + 1);

    EXPECT_EQ(engine->startFailure(), "device gone");

    // Stop ends the retries.
    engine->stop();
    EXPECT_FALSE(engine->isStarting());
    EXPECT_EQ(engine->startFailure(), std::nullopt);
    // Far longer than the longest wait, so a retry left over from before the stop would show.
    queue.advance(60);
    EXPECT_EQ(graph->startCount, starts + 1);
}

TEST_F(AudioBeatEngineTests, NoInputEndsTheStartIdleUnlessTheEngineIsRetrying) {
    graph->format = AudioCaptureFormat{0, 48000};
    engine->start();
    queue.runUntilIdle();
    EXPECT_FALSE(engine->isStarting());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(graph->startCount, 0);
    queue.advance(60);
    // Finding no input on a plain start is a final result: a minute later there has been no second
    // prepare.
    EXPECT_EQ(graph->prepareCount, 1);

    // The server is away, then back without its inputs for a moment, then with them.
    graph->prepareError = "no sound server: Connection refused";
    engine->start();
    queue.runUntilIdle();
    EXPECT_TRUE(engine->isStarting());
    graph->prepareError.reset();
    // The second attempt at prepare now succeeds but still finds no input. Because this start is
    // already retrying after an error, it goes on instead of ending idle.
    queue.advance(0.5);
    EXPECT_EQ(graph->prepareCount, 3);
    EXPECT_TRUE(engine->isStarting());
    graph->format = AudioCaptureFormat{2, 48000};
    // The wait has doubled from 0.5 s to 1 s, although the last attempt failed for want of an
    // input and not with an error.
    queue.advance(1);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(graph->startCount, 1);
}

TEST_F(AudioBeatEngineTests, AStartThatNeverAnswersTimesOutAndALateAnswerIsDropped) {
    testing::LogCapture log;
    // The fake now keeps each prepare callback in pendingPrepares, so the test decides when and in
    // which order the attempts are answered.
    graph->answerPrepare = false;
    engine->start();
    queue.runUntilIdle();
    queue.advance(AudioCaptureEngine::startTimeout - 0.01);
    EXPECT_EQ(log.count(LogCategory::audio, "beat audio: engine start failed"), 0u);
    queue.advance(0.01);
    EXPECT_EQ(
        log.count(LogCategory::audio, "beat audio: engine start failed: no answer within 10 s"),
        1u);
    EXPECT_TRUE(engine->isStarting());
    queue.advance(AudioCaptureEngine::firstRetryDelay);
    ASSERT_EQ(graph->pendingPrepares.size(), 2u);

    graph->pendingPrepares[0](AudioCaptureFormat{2, 48000});  // the attempt that timed out
    queue.runUntilIdle();
    // The format was valid, so a start count of 0 shows that the answer was dropped for belonging
    // to the older attempt.
    EXPECT_EQ(graph->startCount, 0);
    graph->pendingPrepares[1](AudioCaptureFormat{2, 48000});
    queue.runUntilIdle();
    EXPECT_TRUE(engine->isRunning());
    queue.advance(AudioCaptureEngine::startTimeout * 2);
    EXPECT_TRUE(engine->isRunning());  // no time-out once it runs
}

TEST_F(AudioBeatEngineTests, SimulatedCaptureAndDevicePinning) {
    std::vector<std::optional<std::string>> applied;
    engine->deviceApplyOverride = [&](const std::optional<std::string>& uid) {
        applied.push_back(uid);
    };
    // Stands in for the whole capture start: the engine counts as running while the graph is not
    // even prepared. The chosen device is still applied, exactly once.
    engine->captureStartOverride = [] { return true; };
    engine->currentDeviceUID = "alsa_input.usb";
    engine->start();
    queue.runUntilIdle();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(graph->prepareCount, 0);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], "alsa_input.usb");
    EXPECT_FALSE(engine->hasStableGrid());  // bpm is still 0

    // Without overrides, the graph is asked to pin the chosen device.
    engine->stop();
    engine->captureStartOverride = {};
    engine->deviceApplyOverride = {};
    engine->captureGraphOverride.reset();
    auto pinned = std::make_shared<FakeCaptureGraph>();
    engine->captureGraphOverride = pinned;
    engine->start();
    queue.runUntilIdle();
    ASSERT_EQ(pinned->pins.size(), 1u);
    // The uid is passed along all the same, so the graph learns which device was chosen while the
    // flag tells it not to act on it.
    EXPECT_FALSE(pinned->pins[0].apply);  // a substituted graph is not pinned
    EXPECT_EQ(pinned->pins[0].uid, "alsa_input.usb");
}

}  // namespace
}  // namespace lumetra
