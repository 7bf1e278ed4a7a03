// The FFmpeg wrappers as the recording will use them: settings other than the stream's.
#include "Audio/ProgramAudioBuffer.h"
#include "Platform/Media/AACEncoder.h"
#include "Platform/Media/H264Encoder.h"
#include "Platform/Media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lumetra {
namespace {

TEST(EncoderWrapperTests, H264WithAGlobalHeaderAndAFrameCountOnly) {
    H264EncoderSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.bitRate = 2'000'000;  // no VBV cap, key frames by count alone
    settings.keyFrameInterval = 10;
    settings.timeBaseDenominator = 600;
    settings.globalHeader = true;
    auto encoder = H264Encoder::make(settings);
    ASSERT_TRUE(encoder) << encoder.error().description();
    // Read before any picture is encoded: with a global header the parameter sets must be there as
    // soon as the encoder is made.
    const auto extradata = (*encoder)->extradata();
    ASSERT_GT(extradata.size(), 8u) << "SPS and PPS in the extradata";
    auto picture = PixelBuffer::make(64, 48, PixelFormat::rgba);
    ASSERT_TRUE(picture);
    std::vector<bool> keys;
    // The encoder may hold pictures back, so the lists are filled by encode and flush alike and
    // compared only after the flush.
    std::vector<std::int64_t> times;
    const auto sink = [&](const H264Packet& packet) {
        keys.push_back(packet.isKeyFrame);
        times.push_back(packet.pts);
    };
    for (int i = 0; i < 25; ++i) {
        // Fills each picture with one flat value, row padding included; the largest, 24 * 9 = 216,
        // still fits a byte.
        std::memset(picture->data(), i * 9, std::size_t(picture->stride()) * 48);
        // Pictures 2 s apart: without a time limit only the count makes key frames.
        ASSERT_TRUE((*encoder)->encode(picture->pixels(), i * 1200, false, sink));
    }
    ASSERT_TRUE((*encoder)->flush(sink));
    ASSERT_EQ(keys.size(), 25u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // With an interval of 10, pictures 0, 10 and 20 of the 25 are the key frames.
        EXPECT_EQ(keys[i], i % 10 == 0) << "picture " << i;
        EXPECT_EQ(times[i], std::int64_t(i) * 1200);
    }
    // The time lies well past the last picture's 24 * 1200 = 28,800, so a time running backwards
    // cannot be the cause of the refusal.
    EXPECT_FALSE((*encoder)->encode(picture->pixels(), 99'999, false, sink)) << "after flush";
}

// The conversion split into bands of rows gives the pictures one thread gives: the encoded
// bytes are the same. Packed rows with padding past the picture, in both pixel orders.
TEST(EncoderWrapperTests, H264ConversionInBandsGivesTheSamePictures) {
    constexpr int width = 320;
    // 182 rows do not divide evenly by three, so the bands of the three-thread run cannot all be
    // equally high.
    constexpr int height = 182;
    constexpr int stride = 4 * width + 64;
    // The loop below never writes the 64 padding bytes of a row, so they stay 0xEE. A conversion
    // that stepped by 4 * width instead of the stride would take them for pixels.
    std::vector<std::uint8_t> rows(std::size_t(stride) * height, 0xEE);
    auto encode = [&](int conversionThreads, PixelFormat format) {
        H264EncoderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.bitRate = 2'000'000;
        settings.timeBaseDenominator = 600;
        // One encoding thread in every run leaves the conversion threads as the only difference
        // between runs of the same format.
        settings.threads = 1;
        settings.conversionThreads = conversionThreads;
        auto encoder = H264Encoder::make(settings);
        EXPECT_TRUE(encoder);
        std::vector<std::uint8_t> bytes;
        const auto sink = [&](const H264Packet& packet) {
            bytes.insert(bytes.end(), packet.data.begin(), packet.data.end());
        };
        for (int i = 0; i < 3; ++i) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* pixel = rows.data() + std::ptrdiff_t(y) * stride + 4 * x;
                    // Values wrap at 256: column 319 of picture 2 gives 319 + 40 = 359, stored as
                    // 103. The pattern changes with column, row and picture, so a misplaced band
                    // would change the encoded bytes.
                    pixel[0] = std::uint8_t(x + i * 20);
                    pixel[1] = std::uint8_t(y * 3 + (x / 7) * 11);
                    pixel[2] = std::uint8_t((x ^ y) * 5 + i);
                    pixel[3] = 255;
                }
            }
            // Points into rows, which the next round overwrites; encode must be done with the
            // source pixels when it returns.
            const PackedPixels picture{rows.data(), width, height, stride, format};
            EXPECT_TRUE((*encoder)->encode(picture, i * 20, false, sink));
        }
        EXPECT_TRUE((*encoder)->flush(sink));
        return bytes;
    };
    for (const auto format : {PixelFormat::bgra, PixelFormat::rgba}) {
        const auto oneThread = encode(1, format);
        // Without this, two runs that produced nothing would compare as equal.
        ASSERT_FALSE(oneThread.empty());
        EXPECT_EQ(encode(3, format), oneThread);
        EXPECT_EQ(encode(0, format), oneThread);
    }
}

TEST(EncoderWrapperTests, AACAtTheInputRateInMonoAndTheStreamsAudioSpecificConfig) {
    auto mono = AACEncoder::make({44100, 1, 192'000}, 44100, 1);
    ASSERT_TRUE(mono) << mono.error().description();
    EXPECT_EQ((*mono)->frameSize(), 1024);
    std::vector<float> samples(44100, 0.25f);
    int packets = 0;
    const auto count = [&](const AACPacket&) { ++packets; };
    // Hands over a whole second in one call, so append has to cut it into frames itself: 43 full
    // ones take 44,032 samples, and the remaining 68 need the flush to get out.
    ASSERT_TRUE((*mono)->append(
        {44100, 1, samples.size(), AudioSampleFormat::float32, samples.data(), {}}, count));
    ASSERT_TRUE((*mono)->flush(count));
    // 44,100 samples need 44 frames of 1024. The encoder's own delay may add more, hence a lower
    // bound.
    EXPECT_GE(packets, 44);  // every sample goes out, priming and padding included
    // The stream's output: AAC-LC, 48 kHz, two channels.
    auto stereo = AACEncoder::make({48000, 2, 128'000}, 48000, 2);
    ASSERT_TRUE(stereo);
    const auto config = (*stereo)->extradata();
    ASSERT_GE(config.size(), 2u);
    // The bits of 0x11 0x90 read 00010 0011 0010 000: object type 2 (AAC-LC), frequency index 3
    // (48 kHz), two channels.
    EXPECT_EQ(config[0], 0x11);
    EXPECT_EQ(config[1], 0x90);
}

TEST(EncoderWrapperTests, ProgramAudioMapsOntoTheViewWithoutACopy) {
    auto pool = ProgramAudioBufferPool::make(2, 480, 2);
    auto buffer = pool->acquire(256);
    const AudioBufferView view = buffer.view(48000);
    // The same address shows that the samples were not copied, so the view is of use only as long
    // as the buffer keeps them.
    EXPECT_EQ(view.interleaved, buffer.samples().data());
    // The frame count is the 256 asked of acquire, not the pool's 480.
    EXPECT_EQ(view.frames, 256u);
    EXPECT_EQ(view.channels, 2);
    EXPECT_EQ(view.sampleRate, 48000);
    EXPECT_EQ(view.format, AudioSampleFormat::float32);
}

}  // namespace
}  // namespace lumetra
