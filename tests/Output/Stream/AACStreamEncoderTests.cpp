/*
 * Checks the AAC encoder and the silence source by decoding what they give and by comparing
 * timestamps. The sound tests feed blocks of samples, collect the encoded frames, decode them
 * together and measure the level of each channel. The timing tests rely on frames of 1024 samples,
 * which last 21.333 ms at 48 kHz, and compare each stamp with its place on that grid. An encode
 * call may return no frame or several, so the tests gather the output over many calls instead of
 * expecting one frame per buffer.
 */
#include "Output/Stream/AACStreamEncoder.h"
#include "Output/Stream/SilenceSource.h"

#include "MediaDecoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Used for every decode whatever the encoder's input was, so mono and six-channel input are both
// expected back as two channels.
const Bytes audioSpecificConfig{0x11, 0x90};

// The sample index counts from the start of the stream, which keeps the wave continuous across
// blocks.
double sine(double amplitude, double hz, std::size_t sample, double rate = 48000) {
    return amplitude * std::sin(2 * std::numbers::pi * hz * double(sample) / rate);
}

// The view points into samples and copies nothing, so the vector must live as long as the view is
// used. The length is per channel: 2048 floats in two channels make 1024.
AudioBufferView interleaved(const std::vector<float>& samples, int channels, double rate = 48000) {
    return {rate,
            channels,
            samples.size() / std::size_t(channels),
            AudioSampleFormat::float32,
            samples.data(),
            {}};
}

std::unique_ptr<AACStreamEncoder> makeEncoder(double rate, int channels) {
    auto encoder = AACStreamEncoder::make(rate, channels, 128000);
    EXPECT_TRUE(encoder.has_value()) << encoder.error().description();
    return std::move(*encoder);
}

// Only the payloads are passed on. The timestamps are dropped, so the decoded sound says nothing
// about timing.
std::vector<std::vector<float>> decode(const std::vector<EncodedAudioFrame>& frames) {
    std::vector<Bytes> raw;
    for (const auto& frame : frames) {
        raw.push_back(frame.data);
    }
    return testing::decodeAAC(audioSpecificConfig, raw);
}

TEST(AACStreamEncoderTests, MonoSineDecodesEqualInBothChannelsAtItsLevel) {
    auto encoder = makeEncoder(48000, 1);
    std::vector<EncodedAudioFrame> frames;
    // 480 samples are 10 ms, which matches the i * 10.0 stamps. They do not divide evenly into
    // frames of 1024, so the encoder has to carry a remainder from call to call.
    std::vector<float> block(480);
    std::size_t sample = 0;
    for (int i = 0; i < 100; ++i) {
        for (auto& value : block) {
            value = float(sine(0.5, 1000, sample++));
        }
        auto out = encoder->encode(interleaved(block, 1), i * 10.0);
        frames.insert(frames.end(), out.begin(), out.end());
    }
    const auto channels = decode(frames);
    ASSERT_EQ(channels.size(), 2u);
    ASSERT_GT(channels[0].size(), 20000u);
    // Measured from sample 4096 on, to leave out the codec's start-up.
    const double left = testing::rms(channels[0], 4096, 40000);
    const double right = testing::rms(channels[1], 4096, 40000);
    // A 0.5 sine has an RMS of about 0.354. At 3 dB less it would be 0.25, far outside the
    // tolerance.
    EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 0.02) << "unity gain, not 3 dB down";
    EXPECT_NEAR(right, left, 0.002);
}

// Sample formats and layouts reach the encoder at their level; only the first two channels of a
// wider buffer are used.
TEST(AACStreamEncoderTests, SampleFormatsLayoutsAndChannelSelection) {
    struct Case {
        const char* name;
        AudioSampleFormat format;
        bool planar;
        int channels;
    };
    const Case cases[] = {{"int16 interleaved 6 channels", AudioSampleFormat::int16, false, 6},
                          {"int32 planar stereo", AudioSampleFormat::int32, true, 2},
                          {"float planar 3 channels", AudioSampleFormat::float32, true, 3}};
    for (const Case& c : cases) {
        auto encoder = makeEncoder(48000, c.channels);
        std::vector<EncodedAudioFrame> frames;
        // 960 samples are 20 ms, in step with the i * 20.0 stamps.
        constexpr std::size_t length = 960;
        // Channel 0: a 0.5 sine; channel 1: silence; others: loud noise that must not show.
        std::vector<std::int16_t> s16(length * std::size_t(c.channels));
        std::vector<std::vector<std::int32_t>> s32(std::size_t(c.channels),
                                                   std::vector<std::int32_t>(length));
        std::vector<std::vector<float>> f32(std::size_t(c.channels), std::vector<float>(length));
        std::size_t sample = 0;
        for (int i = 0; i < 40; ++i) {
            for (std::size_t n = 0; n < length; ++n, ++sample) {
                for (int ch = 0; ch < c.channels; ++ch) {
                    // The remainder runs from 0 to 1999, so the noise lies between -1 and 0.999.
                    // It depends only on the sample and channel numbers, so each run gets the same
                    // signal.
                    const double value = ch == 0 ? sine(0.5, 700, sample)
                                         : ch == 1
                                             ? 0.0
                                             : ((sample * 7919 + ch * 104729) % 2000) / 1000.0 - 1;
                    // Scaled by 32767 and not 32768, so that a value of 1 would still fit in 16
                    // bits.
                    s16[n * std::size_t(c.channels) + std::size_t(ch)] =
                        std::int16_t(std::lround(value * 32767));
                    s32[std::size_t(ch)][n] = std::int32_t(std::llround(value * 2147483647.0));
                    f32[std::size_t(ch)][n] = float(value);
                }
            }
            // Built anew for each buffer and kept until encode has returned, since the planar view
            // refers to these pointers.
            std::vector<const void*> planes;
            for (int ch = 0; ch < c.channels; ++ch) {
                planes.push_back(c.format == AudioSampleFormat::int32
                                     ? static_cast<const void*>(s32[std::size_t(ch)].data())
                                     : static_cast<const void*>(f32[std::size_t(ch)].data()));
            }
            // Exactly one of the two is filled: the interleaved pointer, or the planes set just
            // below.
            AudioBufferView view{48000,
                                 c.channels,
                                 length,
                                 c.format,
                                 c.planar ? nullptr : static_cast<const void*>(s16.data()),
                                 {}};
            if (c.planar) {
                view.planes = planes;
            }
            auto out = encoder->encode(view, i * 20.0);
            frames.insert(frames.end(), out.begin(), out.end());
        }
        const auto decoded = decode(frames);
        ASSERT_EQ(decoded.size(), 2u) << c.name;
        EXPECT_NEAR(testing::rms(decoded[0], 4096, 30000), 0.5 / std::sqrt(2.0), 0.02) << c.name;
        // Channel 1 was fed silence, so any of the loud extra channels mixed in would raise this
        // level.
        EXPECT_LT(testing::rms(decoded[1], 4096, 30000), 0.01) << c.name;
    }
}

TEST(AACStreamEncoderTests, TimelineRunsOnFromTheFirstBufferWhileTimesAgree) {
    auto encoder = makeEncoder(48000, 2);
    std::vector<float> block(1024 * 2, 0.1f);
    std::vector<double> stamps;
    // Later buffers' own times wander by a few milliseconds around the timeline.
    const double jitter[] = {0, 3, -4, 8, -2, 5, 0, -9, 4, 1};
    for (int i = 0; i < 10; ++i) {
        // The wobble stays below half a frame, 10.67 ms. The encoder is expected to ignore it and
        // count samples from the first buffer's time.
        for (const auto& frame :
             encoder->encode(interleaved(block, 2), 5000 + i * 21.333 + jitter[i])) {
            stamps.push_back(frame.timestampMs);
        }
    }
    ASSERT_GE(stamps.size(), 8u);
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        // Exact steps of 1024 / 48000 s, with neither the wobble nor the rounding in 21.333
        // showing in any stamp.
        EXPECT_DOUBLE_EQ(stamps[k], 5000 + double(k) * 21.333333333333332) << k;
    }
}

TEST(AACStreamEncoderTests, UnusableBuffersGiveNothingAndLeaveTheTimelineAlone) {
    auto encoder = makeEncoder(48000, 2);
    std::vector<float> block(1024 * 2, 0.1f);
    std::vector<double> samples(1024 * 2, 0.1);
    std::vector<EncodedAudioFrame> frames;
    auto feed = [&](const AudioBufferView& view, double at) {
        auto out = encoder->encode(view, at);
        frames.insert(frames.end(), out.begin(), out.end());
        return out.size();
    };
    // Two good buffers first, so there is a running timeline that the refused ones could disturb.
    feed(interleaved(block, 2), 1000);
    feed(interleaved(block, 2), 1021.333);
    // In order: another sample rate, no samples, a sample format that is not accepted, and a
    // channel count other than the encoder's.
    const AudioBufferView refused[] = {
        interleaved(block, 2, 44100),
        {48000, 2, 0, AudioSampleFormat::float32, block.data(), {}},
        {48000, 2, 1024, AudioSampleFormat::float64, samples.data(), {}},
        interleaved(std::vector<float>(1024), 1),
    };
    for (const auto& view : refused) {
        // The running timeline is near 1043 ms here. If a refused buffer's time of 5000 were taken
        // in, the later stamps would jump.
        EXPECT_EQ(feed(view, 5000), 0u);
    }
    // Carries on at 1042.666 ms, as if the refused buffers had never come.
    for (int i = 2; i < 6; ++i) {
        feed(interleaved(block, 2), 1000 + i * 21.333);
    }
    ASSERT_GE(frames.size(), 4u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_DOUBLE_EQ(frames[k].timestampMs, 1000 + double(k) * 21.333333333333332);
    }
}

// Buffers dropped upstream: the gap becomes silence, so the sound stays on its buffers' own
// times; a gap above a second restarts the timeline there. Times never go back.
TEST(AACStreamEncoderTests, DroppedBuffersKeepFramesOnTheirOwnTimes) {
    auto encoder = makeEncoder(48000, 2);
    std::vector<float> block(1024 * 2, 0.1f);
    std::vector<double> stamps;
    std::vector<double> ownTimes;  // the time of the samples each frame holds
    // In milliseconds: 48 samples pass in each, so 1024 take 21.333.
    const double frame = 1024.0 / 48.0;
    int index = 0;
    auto feed = [&](double at) {
        for (const auto& out : encoder->encode(interleaved(block, 2), at)) {
            stamps.push_back(out.timestampMs);
        }
    };
    for (; index < 40; ++index) {
        feed(1000 + index * frame);
    }
    // The loss is about 213 ms, well below the one second at which the timeline restarts.
    index += 10;  // ten buffers lost
    for (; index < 90; ++index) {
        feed(1000 + index * frame);
    }
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        // With silence filling the gap, frame k still belongs at k frame lengths after 1000.
        // Without it, all frames after the gap would be stamped ten frames too early.
        EXPECT_NEAR(stamps[k], 1000 + double(k) * frame, frame) << "frame " << k;
    }
    const std::size_t beforeRestart = stamps.size();
    // index is 90 here, so this buffer is at 7920 ms, far enough ahead to restart the timeline.
    feed(1000 + index * frame + 5000);  // five seconds missing
    feed(1000 + (index + 1) * frame + 5000);
    feed(1000 + (index + 2) * frame + 5000);
    ASSERT_GT(stamps.size(), beforeRestart + 1);
    for (std::size_t k = 1; k < stamps.size(); ++k) {
        EXPECT_GE(stamps[k], stamps[k - 1]);
    }
    // Compared with the second of the three buffers, with one frame of tolerance, because the
    // encoder may still hold the newest samples.
    EXPECT_NEAR(stamps.back(), 1000 + (index + 1) * frame + 5000, frame);
}

TEST(SilenceSourceTests, PacedByTheVideoClock) {
    auto silence = SilenceSource::make();
    ASSERT_NE(silence, nullptr);
    EXPECT_FALSE(silence->packet().empty());
    EXPECT_TRUE(silence->framesDue(1000).empty()) << "the first call only seeds";
    EXPECT_TRUE(silence->framesDue(1021.3).empty());
    // A frame is due once its whole 21.333 ms have passed: not yet at 1021.3, but at 1021.34. It
    // is stamped with its start, 1000, not with the time of the call.
    auto one = silence->framesDue(1021.34);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].timestampMs, 1000);
    EXPECT_EQ(one[0].data, silence->packet());
    // By 1100 the frames starting at 1021.33, 1042.67 and 1064 have ended. The next would end at
    // 1106.67 and has to wait, so one late call catches up on all that is due and no more.
    auto three = silence->framesDue(1100);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0].timestampMs, 1000 + 21.333333333333332);
    EXPECT_DOUBLE_EQ(three[1].timestampMs, 1000 + 2 * 21.333333333333332);
    EXPECT_DOUBLE_EQ(three[2].timestampMs, 1064);
    // The packet decodes as silence.
    const auto decoded = decode({{silence->packet(), 0}, {silence->packet(), 21}});
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_LT(testing::rms(decoded[0], 0, decoded[0].size()), 1e-4);
}

TEST(AACStreamEncoderTests, RefusesFormatsWithoutRateOrChannels) {
    // Each pair has one bad value beside a good one, so the rate and the channel count are each
    // shown to be checked on their own.
    for (auto [rate, channels] : {std::pair{0.0, 2}, std::pair{48000.0, 0}, std::pair{-1.0, 1}}) {
        auto made = AACStreamEncoder::make(rate, channels, 128000);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().kind, AACStreamEncoderError::Kind::unsupportedFormat);
    }
}

}  // namespace
}  // namespace lumetra
