/*
 * Feeds synthetic sound to the analyzer and checks the frames it returns, then checks the ring
 * buffer and the latest-frame slot on their own. The analyzer keeps state between calls: an
 * envelope that the level is measured against, and an onset that decays with the time step passed
 * in. The order of calls inside a test therefore matters, and tests that depend on state start
 * from a fresh object. Expected values are worked out from the input, such as amplitude / sqrt(2)
 * for the rms of a sine.
 */
#include "Audio/AudioAnalyzer.h"
#include "Audio/AudioRingBuffer.h"
#include "Audio/LatestAudioFrameSlot.h"
#include "SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace lumetra {
namespace {

constexpr double hopSeconds = 512.0 / 48000.0;

// Runs 1024-sample windows that overlap by half and returns the frame of the last one, after the
// analyzer has settled. Half a second at 48 kHz gives 45 windows; fewer than 1024 samples give a
// default frame.
AudioFrame analyzeWindows(AudioAnalyzer& analyzer, const std::vector<float>& samples) {
    AudioFrame frame;
    for (std::size_t offset = 0; offset + 1024 <= samples.size(); offset += 512) {
        frame = analyzer.analyze(std::span(samples).subspan(offset, 1024), 48000, hopSeconds);
    }
    return frame;
}

TEST(AudioAnalyzerTests, BandsAt48kHz) {
    const double binHz = 48000.0 / 1024;
    // The edges match frequency / 46.875 rounded up, with the end excluded: 250 / 46.875 = 5.33
    // gives 6, which ends this band and starts the next, so no bin counts twice.
    EXPECT_EQ(AudioAnalyzer::band(20, 250, binHz, 512), (AudioAnalyzer::BinRange{1, 6}));
    EXPECT_EQ(AudioAnalyzer::band(250, 2000, binHz, 512), (AudioAnalyzer::BinRange{6, 43}));
    EXPECT_EQ(AudioAnalyzer::band(2000, 16000, binHz, 512), (AudioAnalyzer::BinRange{43, 342}));
    // Always at least one bin, never past the half.
    EXPECT_EQ(AudioAnalyzer::band(30000, 40000, binHz, 512), (AudioAnalyzer::BinRange{511, 512}));
}

TEST(AudioAnalyzerTests, SineLightsItsOwnBand) {
    struct Case {
        double frequency;
        double AudioFrame::*band;
    };
    for (const Case c : {Case{100, &AudioFrame::low}, Case{1000, &AudioFrame::mid},
                         Case{6000, &AudioFrame::high}}) {
        SCOPED_TRACE(c.frequency);
        AudioAnalyzer analyzer;
        const AudioFrame frame = analyzeWindows(analyzer, testing::sine(c.frequency, 0.5, 0.5));
        EXPECT_NEAR(frame.level, 1, 1e-9);  // steady loudness: the envelope is the rms
        EXPECT_NEAR(frame.*c.band, 1, 1e-6);
        for (auto other : {&AudioFrame::low, &AudioFrame::mid, &AudioFrame::high}) {
            if (other != c.band) {
                EXPECT_LT(frame.*other, 0.1);
            }
        }
        EXPECT_LT(frame.onset, 0.05);  // the spectrum does not change
    }
}

TEST(AudioAnalyzerTests, SineBandEnergyMatchesTheFFTScale) {
    // A 1 kHz sine of amplitude 0.5 falls on bin 21.33; its windowed peak is about
    // 2 x 0.5 x 1024 x 0.42 / 2 and the band envelope starts at the raw band value.
    AudioAnalyzer analyzer;
    const auto sine = testing::sine(1000, 0.5, 0.05);
    const AudioFrame frame = analyzer.analyze(sine, 48000, hopSeconds);
    EXPECT_NEAR(frame.level, 1, 1e-9);
    EXPECT_NEAR(frame.mid, 1, 1e-9);
    EXPECT_NEAR(analyzer.levelEnvelope(), 0.5 / std::sqrt(2.0), 0.005);
}

TEST(AudioAnalyzerTests, ShortRunOrZeroRateGivesZerosAndKeepsState) {
    AudioAnalyzer analyzer;
    const auto loud = testing::sine(1000, 0.8, 0.05);
    (void)analyzer.analyze(loud, 48000, hopSeconds);
    const double envelope = analyzer.levelEnvelope();
    EXPECT_EQ(analyzer.analyze(std::span(loud).first(1000), 48000, hopSeconds), AudioFrame{});
    EXPECT_EQ(analyzer.analyze(loud, 0, hopSeconds), AudioFrame{});
    // Exact equality: a refused call must not even decay the envelope.
    EXPECT_EQ(analyzer.levelEnvelope(), envelope);
}

TEST(AudioAnalyzerTests, SilenceAfterMusicDecaysButFloorsHold) {
    AudioAnalyzer analyzer;
    (void)analyzeWindows(analyzer, testing::sine(1000, 0.8, 0.5));
    std::vector<float> faint = testing::sine(1000, 0.0001, 0.2);
    const AudioFrame afterBrief = analyzer.analyze(faint, 48000, 0.1);
    EXPECT_LT(afterBrief.level, 0.01);  // the envelope has decayed only by e^(-1/3)
    // After a long silence the envelope floors at 0.001: faint noise does not read full scale.
    for (int i = 0; i < 40; ++i) {
        (void)analyzer.analyze(faint, 48000, 0.25);
    }
    // The forty steps of 0.25 s add up to 10 s. One call with 10 s would not do, since a single
    // step counts as 0.25 s at most.
    EXPECT_NEAR(analyzer.levelEnvelope(), 0.001, 1e-12);
    const AudioFrame later = analyzer.analyze(faint, 48000, hopSeconds);
    // The faint rms is about 0.0000707; over the 0.001 floor that reads 0.07, not 1.
    EXPECT_NEAR(later.level, 0.0001 / std::sqrt(2.0) / 0.001, 0.01);
}

TEST(AudioAnalyzerTests, TransientOnsetJumpsThenDecays) {
    AudioAnalyzer analyzer;
    std::vector<float> quiet(1024, 0.0f);
    // Silence goes in first, so that the burst is a change against what came before it.
    for (int i = 0; i < 20; ++i) {
        (void)analyzer.analyze(quiet, 48000, hopSeconds);
    }
    const auto burst = testing::clickTrack(60, 0.1, 48000, 0, 0);
    const AudioFrame hit = analyzer.analyze(burst, 48000, hopSeconds);
    EXPECT_GT(hit.onset, 0.5);
    EXPECT_LE(hit.onset, 1);
    const AudioFrame next = analyzer.analyze(quiet, 48000, 0.12);
    // The onset falls by e^(-dt / 0.12), so 0.12 s of silence leaves 1/e of it. The checks below
    // chain on this value: each call decays what the one before left.
    EXPECT_NEAR(next.onset, hit.onset * std::exp(-1.0), 1e-9);
    // dt of 10 s counts as 0.25 s; NaN as 1/60 s.
    const AudioFrame long1 = analyzer.analyze(quiet, 48000, 10);
    EXPECT_NEAR(long1.onset, next.onset * std::exp(-0.25 / 0.12), 1e-9);
    const AudioFrame nan = analyzer.analyze(quiet, 48000, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(nan.onset, long1.onset * std::exp(-(1.0 / 60) / 0.12), 1e-9);
}

TEST(AudioRingBufferTests, OverlongWriteKeepsTheLastCapacitySamples) {
    AudioRingBuffer ring(8192);
    std::vector<float> samples(10000);
    std::iota(samples.begin(), samples.end(), 0.0f);
    ring.write(std::span(samples).first(3000));
    ring.write(samples);
    ASSERT_EQ(ring.count(), 8192u);
    std::vector<float> out(8192);
    ASSERT_TRUE(ring.peek(8192, out));
    // 10000 - 8192 = 1808 is the oldest sample kept; the 3000 written earlier are all gone.
    EXPECT_EQ(out.front(), 1808.0f);
    EXPECT_EQ(out.back(), 9999.0f);
}

TEST(AudioRingBufferTests, WrapsDropsAndRefusesOverreads) {
    AudioRingBuffer ring(4);
    for (float v : {1.0f, 2.0f, 3.0f}) {
        ring.push(v);
    }
    ring.drop(2);
    const float more[] = {4, 5, 6};
    ring.write(more);  // wraps: 3 4 5 6
    ring.push(7);      // full: drops exactly the oldest
    std::vector<float> out(4);
    ASSERT_TRUE(ring.peek(4, out));
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7}));
    EXPECT_EQ(ring[0], 4.0f);
    EXPECT_FALSE(ring.peek(5, std::span(out)));
    std::vector<float> small(2);
    // The ring holds enough here, but the output has room for only two: peek checks both sides.
    EXPECT_FALSE(ring.peek(3, small));
    ring.write({});
    EXPECT_EQ(ring.count(), 4u);
}

TEST(LatestAudioFrameSlotTests, FrameIsVisibleForHalfASecondAndNotAfterClear) {
    LatestAudioFrameSlot slot;
    EXPECT_FALSE(slot.read(1'000'000'000));
    const AudioFrame frame{0.5, 0.1, 0.2, 0.3, 0.4};
    slot.store(frame, 2'000'000'000);
    EXPECT_FALSE(slot.read(1'999'999'999));  // stamped in the future
    // The half second includes its last nanosecond; one more and the frame is too old.
    EXPECT_EQ(slot.read(2'500'000'000), frame);
    EXPECT_FALSE(slot.read(2'500'000'001));
    slot.clear();
    // This is the frame's own stamp, at which it would still be visible had it not been cleared.
    EXPECT_FALSE(slot.read(2'000'000'000));
}

}  // namespace
}  // namespace lumetra
