#include "Audio/BeatTracker.h"
#include "DrumPatterns.h"
#include "SyntheticAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>

namespace lumetra {
namespace {

// Feeds audio as a tap would (1600 samples per 30 Hz tick at 48 kHz, each block handed over
// once its last sample has arrived) on an audio-time clock and runs the grid tick after each
// block. Beat times are the grid's, in seconds into the audio.
struct TrackerRun {
    double time = 1000;
    BeatTracker tracker{[this] { return time; }};
    int beats = 0;
    int beatsAfter = 0;  // beats counted after `settle` seconds
    std::vector<double> beatTimes;
    BeatTracker::GridStep last;

    void run(std::span<const float> samples, double settle = 0, double sampleRate = 48000) {
        const auto block = std::size_t(sampleRate / 30);
        const double start = time;
        for (std::size_t offset = 0; offset + block <= samples.size(); offset += block) {
            time += double(block) / sampleRate;
            tracker.processSamples(samples.subspan(offset, block));
            last = tracker.gridStep();
            beats += last.beatsPassed;
            for (int k = last.beatsPassed - 1; k >= 0; --k) {
                beatTimes.push_back(last.beatTime - k * last.interval - 1000);
            }
            if (time - start > settle) {
                beatsAfter += last.beatsPassed;
            }
        }
    }
};

TEST(BeatTrackerTests, ClickTrackAt128BPMGivesItsTempoAndOneBeatPerClick) {
    TrackerRun run;
    const auto clicks = testing::clickTrack(128, 24);
    run.run(clicks, 12);
    EXPECT_NEAR(60 / run.last.interval, 128, 1);
    EXPECT_GE(run.last.confidence, 0.32);
    EXPECT_TRUE(run.last.playing);
    // 12 s at 128 BPM: 25.6 clicks after the settling time.
    EXPECT_NEAR(run.beatsAfter, 12 * 128 / 60.0, 1.0);
}

TEST(BeatTrackerTests, TempoOutsideTheFoldedRangeMovesByAnOctave) {
    struct Case {
        double bpm;
        double offBeatGain;
        double expected;
    };
    // 70 BPM music carries its eighth notes at 140, inside the lag range, and reads as 140.
    for (const Case c :
         {Case{70, 0.5, 140}, Case{140, 0, 140}, Case{100, 0, 100}, Case{170, 0, 85}}) {
        SCOPED_TRACE(c.bpm);
        TrackerRun run;
        run.run(testing::clickTrack(c.bpm, 20, 48000, c.offBeatGain));
        EXPECT_NEAR(60 / run.last.interval, c.expected, 1.5);
        EXPECT_GE(run.last.confidence, 0.32);
    }
}

TEST(BeatTrackerTests, BareClicksBelowTheLagRangeGiveNoTrustworthyTempo) {
    // A 70 BPM period (80 windows) lies past the longest lag (78): no estimate to fold.
    TrackerRun run;
    run.run(testing::clickTrack(70, 16));
    EXPECT_LT(run.last.confidence, 0.32);
}

TEST(BeatTrackerTests, OctaveFoldingOfRawEstimates) {
    struct Case {
        double raw;
        double folded;
    };
    for (const Case c : {Case{80, 80}, Case{74, 148}, Case{160, 80}, Case{75, 150}, Case{150, 150},
                         Case{120, 120}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_NEAR(60 / BeatTracker::foldTempoOctave(60 / c.raw), c.folded, 1e-9);
    }
}

TEST(BeatTrackerTests, DigitalSilenceDetectsNothingAndKeeps120BPM) {
    TrackerRun run;
    std::vector<float> silence(48000 * 4, 0.0f);
    run.run(silence);
    const auto snapshot = run.tracker.snapshot();
    EXPECT_EQ(snapshot.lastOnsetTime, 0);
    EXPECT_EQ(snapshot.beatInterval, 0.5);
    EXPECT_EQ(snapshot.confidence, 0);
    EXPECT_FALSE(run.last.playing);  // quiet for more than 45 ticks
    EXPECT_EQ(run.last.onsetLevel, 0);
    // The grid still runs at 120 BPM: 4 s, seeded one interval in.
    EXPECT_NEAR(run.beats, 7, 1);
}

TEST(BeatTrackerTests, PlayingTurnsFalseOnThe45thQuietTick) {
    TrackerRun run;
    std::vector<float> tick(1600, 0.0f);
    for (int i = 1; i <= 44; ++i) {
        run.run(tick);
        ASSERT_TRUE(run.last.playing) << i;
    }
    run.run(tick);
    EXPECT_FALSE(run.last.playing);
}

TEST(BeatTrackerTests, RateDependentSizesAt44100) {
    BeatTracker tracker{[] { return 1.0; }};
    tracker.prepareForCapture(44100);
    EXPECT_EQ(tracker.onsetHistoryCapacity(), 516u);
    EXPECT_EQ(tracker.windowsPerEstimate(), 43u);
    EXPECT_EQ(tracker.lagRange(), (std::pair<std::size_t, std::size_t>{29, 71}));
    tracker.prepareForCapture(48000);
    EXPECT_EQ(tracker.onsetHistoryCapacity(), 562u);
    EXPECT_EQ(tracker.lagRange(), (std::pair<std::size_t, std::size_t>{31, 78}));
}

TEST(BeatTrackerTests, LateTickCountsEveryPassedBeat) {
    double now = 10;
    BeatTracker tracker{[&] { return now; }};
    EXPECT_EQ(tracker.gridStep().beatsPassed, 0);  // seeds the grid at 10.5
    now = 12.6;
    const auto step = tracker.gridStep();
    EXPECT_EQ(step.beatsPassed, 5);  // 10.5, 11, 11.5, 12, 12.5
    EXPECT_NEAR(step.phase, 0.2, 1e-9);
}

// The true beats from `from` seconds to half a second before the end, and the reported beats
// within half an interval of them, scored.
testing::BeatScore scoreAfter(const std::vector<double>& reported,
                              const testing::DrumPattern& pattern, double from) {
    std::vector<double> truth;
    for (double beat : pattern.beats()) {
        if (beat >= from && beat <= pattern.seconds - 0.5) {
            truth.push_back(beat);
        }
    }
    std::vector<double> inSpan;
    for (double beat : reported) {
        if (!truth.empty() && beat >= truth.front() - pattern.interval() / 2 &&
            beat < truth.back() + pattern.interval() / 2) {
            inSpan.push_back(beat);
        }
    }
    return testing::scoreBeats(inSpan, truth);
}

struct DrumCase {
    const char* name;
    testing::DrumPattern pattern;
};

void PrintTo(const DrumCase& c, std::ostream* out) {
    *out << c.name;
}

class DrumPatternBeats : public ::testing::TestWithParam<DrumCase> {};

// After five seconds the grid's beats fall on the true beats, within 70 ms, whichever phase the
// grid started at; on average they are the sound's times.
TEST_P(DrumPatternBeats, GridBeatsFallOnTheTrueBeats) {
    const testing::DrumPattern& pattern = GetParam().pattern;
    TrackerRun run;
    run.run(pattern.render());
    const auto score = scoreAfter(run.beatTimes, pattern, 5);
    EXPECT_GE(score.fMeasure, 0.9);
    EXPECT_LT(std::abs(score.meanOffset), 0.012);
}

using Groove = testing::DrumPattern::Groove;
INSTANTIATE_TEST_SUITE_P(
    BeatTrackerTests, DrumPatternBeats,
    ::testing::Values(
        DrumCase{"FourOnTheFloor",
                 {.groove = Groove::fourOnTheFloor, .bpm = 128, .firstBeat = 0.37}},
        DrumCase{"OffBeatHats", {.groove = Groove::offBeatHats, .bpm = 124, .firstBeat = 0.21}},
        DrumCase{"BackBeat", {.groove = Groove::backBeat, .bpm = 100, .firstBeat = 0.6}},
        DrumCase{"Jitter",
                 {.groove = Groove::fourOnTheFloor, .bpm = 140, .firstBeat = 0.1, .jitter = 0.008}},
        DrumCase{"PadAndNoise",
                 {.groove = Groove::offBeatHats,
                  .bpm = 118,
                  .firstBeat = 0.45,
                  .pad = true,
                  .noise = 0.05}},
        DrumCase{"Break",
                 {.groove = Groove::fourOnTheFloor,
                  .bpm = 126,
                  .firstBeat = 0.3,
                  .breakFrom = 9,
                  .breakTo = 11}},
        DrumCase{
            "HatsFirst",
            {.groove = Groove::fourOnTheFloor, .bpm = 120, .firstBeat = 0.25, .drumsFrom = 3}}),
    [](const ::testing::TestParamInfo<DrumCase>& info) { return std::string(info.param.name); });

// A sine bass louder than the kick, ducked under each kick and swelling back on a squared ramp
// over 150 to 200 ms (sidechain pumping): the swell is no onset of its own, and the grid holds
// the kick.
TEST(BeatTrackerTests, PumpingBassKeepsTheGridOnTheKick) {
    struct Case {
        Groove groove;
        double bpm;
        double firstBeat;
        double recovery;
        double bassHz;
    };
    for (const Case c : {Case{Groove::fourOnTheFloor, 124, 0.37, 0.18, 55},
                         Case{Groove::fourOnTheFloor, 128, 0.12, 0.15, 49},
                         Case{Groove::fourOnTheFloor, 120, 0.3, 0.2, 62},
                         Case{Groove::fourOnTheFloor, 132, 0.05, 0.17, 41},
                         Case{Groove::offBeatHats, 126, 0.2, 0.18, 55}}) {
        SCOPED_TRACE(c.bpm);
        const testing::DrumPattern pattern{.groove = c.groove,
                                           .bpm = c.bpm,
                                           .firstBeat = c.firstBeat,
                                           .pumpingBass = 0.9,
                                           .pumpRecovery = c.recovery,
                                           .bassHz = c.bassHz};
        TrackerRun run;
        run.run(pattern.render());
        const auto score = scoreAfter(run.beatTimes, pattern, 5);
        EXPECT_GE(score.fMeasure, 0.95);
        EXPECT_LT(std::abs(score.meanOffset), 0.02);
        EXPECT_NEAR(60 / run.last.interval, c.bpm, 1);
    }
}

// The same pumping bass, louder than the kick, changing note every bar through a four-bar line,
// over a kick and a quiet off-beat hat. Some notes beat against the kick's tail within a window,
// so the bass bins rise and fall through each swell: none of that starts an onset, and the grid
// neither runs late nor slides between the bars.
TEST(BeatTrackerTests, BassLineChangingNoteEveryBarKeepsTheGridOnTheKick) {
    struct Case {
        Groove groove;
        double firstBeat;
        double recovery;
    };
    for (const Case c : {Case{Groove::kickAndHat, 0.3, 0.18}, Case{Groove::kickAndHat, 0.07, 0.2},
                         Case{Groove::offBeatHats, 0.41, 0.18}}) {
        SCOPED_TRACE(c.firstBeat);
        const testing::DrumPattern pattern{.groove = c.groove,
                                           .bpm = 122,
                                           .firstBeat = c.firstBeat,
                                           .seconds = 32,
                                           .pumpingBass = 0.9,
                                           .pumpRecovery = c.recovery,
                                           .bassLine = {55, 65.4, 49, 73.4}};
        TrackerRun run;
        run.run(pattern.render());
        const auto score = scoreAfter(run.beatTimes, pattern, 5);
        EXPECT_GE(score.fMeasure, 0.95);
        EXPECT_LT(std::abs(score.medianOffset), 0.01);
        EXPECT_NEAR(60 / run.last.interval, 122, 1);
    }
}

TEST(BeatTrackerTests, GridBeatsOfAClickTrackLandOnTheClicks) {
    // Sharp clicks show the analysis lag alone: an onset's time is its window's centre, not the
    // time the window was complete.
    for (const double bpm : {100.0, 128.0}) {
        SCOPED_TRACE(bpm);
        const testing::DrumPattern clicks{.bpm = bpm, .firstBeat = 0.31};  // only for its beats
        TrackerRun run;
        run.run(testing::clickTrack(bpm, clicks.seconds, 48000, 0, clicks.firstBeat));
        const auto score = scoreAfter(run.beatTimes, clicks, 5);
        EXPECT_GE(score.fMeasure, 0.95);
        EXPECT_LT(std::abs(score.meanOffset), 0.008);
    }
}

TEST(BeatTrackerTests, GridSeededOnTheOffBeatReturnsWithinTwoPhaseEstimates) {
    const testing::DrumPattern pattern{
        .groove = testing::DrumPattern::Groove::offBeatHats, .bpm = 120, .firstBeat = 0.3};
    const auto samples = pattern.render();
    const std::span<const float> audio(samples);
    TrackerRun run;
    const std::size_t locked = 48000 * 8;
    run.run(audio.first(locked));

    const double now = run.time - 1000;
    const auto truth = pattern.beats();
    const double nextBeat = *std::ranges::upper_bound(truth, now);
    run.tracker.seedGridAt(1000 + nextBeat + pattern.interval() / 2);
    const auto seededAt = run.tracker.snapshot().phaseEstimates;

    auto distanceToTruth = [&](double beat) {
        double nearest = 1;
        for (double t : truth) {
            nearest = std::min(nearest, std::abs(beat - t));
        }
        return nearest;
    };
    int offBeats = 0;
    int beatsBack = 0;
    for (std::size_t offset = locked; offset + 1600 <= samples.size(); offset += 1600) {
        const std::size_t before = run.beatTimes.size();
        run.run(audio.subspan(offset, 1600));
        const auto estimates = run.tracker.snapshot().phaseEstimates - seededAt;
        for (std::size_t k = before; k < run.beatTimes.size(); ++k) {
            if (estimates < 2) {
                // One far estimate does not move the grid, and the hats hold it where it is.
                EXPECT_GT(distanceToTruth(run.beatTimes[k]), 0.2) << run.beatTimes[k];
                ++offBeats;
            } else {
                EXPECT_LT(distanceToTruth(run.beatTimes[k]), 0.07) << run.beatTimes[k];
                ++beatsBack;
            }
        }
    }
    EXPECT_GE(offBeats, 1);
    EXPECT_GE(beatsBack, 10);
}

}  // namespace
}  // namespace lumetra
