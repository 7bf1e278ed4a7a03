/*
 * Runs the real H.264 encoder on generated pictures and examines the encoded frames it hands back.
 * A recorder collects the frames through the encoder's callback, and tests call finish() before
 * they read them, because encoding happens on another thread. The checks cover the stream's
 * structure, key frame timing, picture quality after decoding, bit rate, refused input and
 * teardown.
 */
#include "Output/Stream/H264StreamEncoder.h"

#include "MediaDecoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A smooth picture that is not the same upside down: warm at the top, cool at the bottom, with
// a bright square in the upper left; shifted by frame so that inter frames have work to do.
PixelBuffer testPicture(int width, int height, int frame = 0) {
    auto buffer = PixelBuffer::make(width, height, PixelFormat::bgra);
    EXPECT_TRUE(buffer.has_value());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->data() + y * buffer->stride();
        for (int x = 0; x < width; ++x) {
            // The green ramp moves two pixels to the left per frame and wraps at the width, while
            // the square stays in place.
            const int shifted = (x + frame * 2) % width;
            const bool square = x > width / 8 && x < width / 3 && y > height / 8 && y < height / 3;
            // Blue rises from 40 to nearly 220 down the picture as red falls from 220, so a
            // vertical flip or swapped channels changes the colours strongly.
            row[x * 4 + 0] = std::uint8_t(40 + 180 * y / height);  // blue
            row[x * 4 + 1] = std::uint8_t(square ? 230 : 60 + 120 * shifted / width);
            row[x * 4 + 2] = std::uint8_t(220 - 180 * y / height);  // red
            row[x * 4 + 3] = 255;
        }
    }
    return std::move(*buffer);
}

// The handler keeps a pointer to this object, so a recorder must be declared before its encoder
// and stay where it is. There is no lock: read frames only after finish().
struct Recorder {
    std::vector<EncodedVideoFrame> frames;
    H264StreamEncoder::FrameHandler handler() {
        return [this](EncodedVideoFrame frame) { frames.push_back(std::move(frame)); };
    }
};

std::unique_ptr<H264StreamEncoder> makeEncoder(Recorder& recorder, int width = 160, int height = 96,
                                               std::int64_t bitrate = 800'000) {
    auto encoder = H264StreamEncoder::make(width, height, 30, bitrate, recorder.handler());
    EXPECT_TRUE(encoder.has_value()) << encoder.error().description();
    return std::move(*encoder);
}

// The NAL unit types of a length-prefixed access unit; empty when the lengths do not add up.
std::vector<int> unitTypes(const Bytes& nalus) {
    std::vector<int> types;
    std::size_t at = 0;
    // Each unit is a four-byte big-endian length and its payload. For 00 00 00 02 65 88 the length
    // is 2, the type is 0x65 & 0x1F = 5, and the position moves to 6, the end.
    while (at + 4 < nalus.size()) {
        const std::size_t length = std::size_t(nalus[at]) << 24 | std::size_t(nalus[at + 1]) << 16 |
                                   std::size_t(nalus[at + 2]) << 8 | nalus[at + 3];
        types.push_back(nalus[at + 4] & 0x1F);
        at += 4 + length;
    }
    // A length that overshoots, or stray bytes at the end, leaves the position different from the
    // size.
    return at == nalus.size() ? types : std::vector<int>{};
}

// Looks for type 5, an IDR slice, in the data itself, independently of the frame's isKeyframe
// flag.
bool hasIDR(const Bytes& nalus) {
    const auto types = unitTypes(nalus);
    return std::find(types.begin(), types.end(), 5) != types.end();
}

TEST(H264StreamEncoderTests, FirstKeyFrameCarriesAHighProfileAvcCAndLaterOnesNone) {
    Recorder recorder;
    auto encoder = makeEncoder(recorder);
    // 75 pictures reach past the forced key frame at 10 and the one due 60 pictures later, at 70.
    for (int i = 0; i < 75; ++i) {
        if (i == 10) {
            encoder->forceNextKeyFrame();
        }
        ASSERT_TRUE(encoder->encode(testPicture(160, 96, i), i * 33));
    }
    ASSERT_TRUE(encoder->finish());
    ASSERT_EQ(recorder.frames.size(), 75u);
    const auto& first = recorder.frames[0];
    ASSERT_TRUE(first.isKeyframe);
    ASSERT_TRUE(first.avcC.has_value());
    const Bytes& avcC = *first.avcC;
    ASSERT_GT(avcC.size(), 15u);
    EXPECT_EQ(avcC[0], 0x01);
    EXPECT_EQ(avcC[1], 100) << "High profile";
    // The low two bits of FF mean four-byte NAL lengths, which is what unitTypes expects; the low
    // five bits of E1 mean one SPS.
    EXPECT_EQ(avcC[4], 0xFF);
    EXPECT_EQ(avcC[5], 0xE1);
    // High profile appends these four bytes: chroma format 1 (4:2:0), two bit depths stored as 8
    // minus 8, and no SPS extensions.
    EXPECT_EQ(Bytes(avcC.end() - 4, avcC.end()), (Bytes{0xFD, 0xF8, 0xF8, 0x00}));
    int keyFrames = 0;
    for (std::size_t i = 1; i < recorder.frames.size(); ++i) {
        const auto& frame = recorder.frames[i];
        keyFrames += frame.isKeyframe ? 1 : 0;
        EXPECT_FALSE(frame.avcC.has_value()) << "frame " << i;
        EXPECT_EQ(frame.timestampMs, std::int64_t(i) * 33);
        // Parameter sets are lifted out: only length-prefixed slices (and SEI) remain.
        const auto types = unitTypes(frame.nalus);
        ASSERT_FALSE(types.empty()) << "frame " << i;
        for (int type : types) {
            EXPECT_TRUE(type == 1 || type == 5 || type == 6) << "NAL type " << type;
        }
    }
    EXPECT_GE(keyFrames, 2) << "the forced one at 10 and the interval one at 70";
}

TEST(H264StreamEncoderTests, ARequestMakesExactlyTheNextFrameAnIDR) {
    Recorder recorder;
    auto encoder = makeEncoder(recorder);
    ASSERT_TRUE(encoder->encode(testPicture(160, 96, 0), 0));
    ASSERT_TRUE(encoder->encode(testPicture(160, 96, 1), 33));
    // The request comes between two pictures and applies once: picture 2 becomes the key frame,
    // while 3 is an ordinary frame again.
    encoder->forceNextKeyFrame();
    ASSERT_TRUE(encoder->encode(testPicture(160, 96, 2), 66));
    ASSERT_TRUE(encoder->encode(testPicture(160, 96, 3), 99));
    ASSERT_TRUE(encoder->finish());
    ASSERT_EQ(recorder.frames.size(), 4u);
    EXPECT_FALSE(recorder.frames[1].isKeyframe);
    EXPECT_TRUE(recorder.frames[2].isKeyframe);
    EXPECT_TRUE(hasIDR(recorder.frames[2].nalus));
    EXPECT_FALSE(recorder.frames[3].isKeyframe);
}

TEST(H264StreamEncoderTests, KeyFramesAtMostTwoSecondsApartByCountAndByTime) {
    struct Case {
        int intervalMs;  // spacing of the pictures' times
        int maxGapFrames;
    };
    // At 33 ms the count decides: 60 pictures last 1980 ms. At 100 and 500 ms the time decides,
    // since 2000 ms hold 20 or 4 pictures, far fewer than 60.
    for (const Case& c : {Case{33, 60}, Case{100, 20}, Case{500, 4}}) {
        Recorder recorder;
        auto encoder = makeEncoder(recorder, 64, 48);
        for (int i = 0; i < 150; ++i) {
            ASSERT_TRUE(encoder->encode(testPicture(64, 48, i), std::int64_t(i) * c.intervalMs));
        }
        ASSERT_TRUE(encoder->finish());
        int last = 0;
        ASSERT_TRUE(recorder.frames[0].isKeyframe);
        for (int i = 1; i < int(recorder.frames.size()); ++i) {
            if (recorder.frames[std::size_t(i)].isKeyframe) {
                EXPECT_LE(i - last, c.maxGapFrames) << "pictures every " << c.intervalMs << " ms";
                last = i;
            }
        }
        // Checks the stretch after the last key frame too; without this, a stream with no key
        // frame but the first would pass.
        EXPECT_LE(int(recorder.frames.size()) - last, c.maxGapFrames);
    }
}

TEST(H264StreamEncoderTests, DecodesBackUprightWithPSNRAbove35dB) {
    Recorder recorder;
    auto encoder = makeEncoder(recorder, 320, 240, 1'500'000);
    // The sources are kept so that each decoded picture can be compared with the one it came from.
    std::vector<PixelBuffer> sources;
    for (int i = 0; i < 30; ++i) {
        sources.push_back(testPicture(320, 240, i));
        ASSERT_TRUE(encoder->encode(sources.back(), i * 33));
    }
    ASSERT_TRUE(encoder->finish());
    ASSERT_TRUE(recorder.frames[0].avcC.has_value());
    // The decoder is set up from the first frame's avcC alone, because the parameter sets are not
    // in the frames.
    testing::H264TestDecoder decoder(*recorder.frames[0].avcC);
    ASSERT_TRUE(decoder.isOpen());
    double worst = 99;
    double flipped = 0;
    for (std::size_t i = 0; i < recorder.frames.size(); ++i) {
        auto picture = decoder.decode(recorder.frames[i].nalus, recorder.frames[i].timestampMs);
        ASSERT_TRUE(picture.has_value()) << "frame " << i;
        ASSERT_EQ(picture->width, 320);
        ASSERT_EQ(picture->height, 240);
        const auto& source = sources[i];
        // The minimum over all frames must pass, so a single bad frame cannot hide in an average.
        worst = std::min(worst, testing::psnrBGR(picture->bgra.data(), 320 * 4, source.data(),
                                                 source.stride(), 320, 240));
        if (i == 29) {
            // The same picture compared upside down is far off.
            flipped = testing::psnrBGR(picture->bgra.data() + 239 * 320 * 4, -320 * 4,
                                       source.data(), source.stride(), 320, 240);
        }
    }
    EXPECT_GT(worst, 35.0);
    EXPECT_LT(flipped, 20.0);
}

TEST(H264StreamEncoderTests, NoiseAtOnePointFiveMegabitsAveragesWithinTenPercent) {
    Recorder recorder;
    constexpr std::int64_t rate = 1'500'000;
    constexpr int width = 128;
    constexpr int height = 96;
    auto encoder = makeEncoder(recorder, width, height, rate);
    auto picture = PixelBuffer::make(width, height, PixelFormat::rgba);
    ASSERT_TRUE(picture);
    // The seed must not be zero, since xorshift would then yield zeros forever. A fixed seed makes
    // the noise the same on each run.
    std::uint32_t state = 7;
    constexpr int frames = 20 * 30;
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(picture->data() + y * picture->stride());
            for (int x = 0; x < width; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                row[x] = state | 0xFF000000u;
            }
        }
        // Rounding gives 0, 33, 67, 100 and so on: the times strictly increase and do not drift
        // from 30 pictures per second.
        ASSERT_TRUE(encoder->encode(*picture, std::llround(i * 1000.0 / 30)));
    }
    ASSERT_TRUE(encoder->finish());
    std::size_t bytes = 0;
    for (const auto& frame : recorder.frames) {
        bytes += frame.nalus.size();
    }
    const double average = double(bytes) * 8 / 20.0;
    // 600 pictures last 20 seconds, so about 3,750,000 bytes are expected, give or take 375,000.
    // Noise hardly compresses, so the rate control has to hold the rate down.
    EXPECT_NEAR(average, double(rate), 0.1 * rate);
}

TEST(H264StreamEncoderTests, RefusesOtherSizesAndTimesNotLaterAndIsSilentAfterTeardown) {
    Recorder recorder;
    auto encoder = makeEncoder(recorder, 64, 48);
    ASSERT_TRUE(encoder->encode(testPicture(64, 48), 100));
    struct Case {
        int width, height;
        std::int64_t timestamp;
    };
    // The first case has a valid later time, so only its width can be the reason; the others have
    // the right size but a time equal to or before 100.
    for (const Case& c : {Case{96, 48, 200}, Case{64, 48, 100}, Case{64, 48, 50}}) {
        auto refused = encoder->encode(testPicture(c.width, c.height), c.timestamp);
        ASSERT_FALSE(refused.has_value()) << c.width << " at " << c.timestamp;
        EXPECT_EQ(refused.error().kind, H264StreamEncoderError::Kind::encode);
    }
    // A refused picture leaves no trace: had the time 200 been remembered, 133 would be refused
    // here.
    EXPECT_TRUE(encoder->encode(testPicture(64, 48), 133));
    ASSERT_TRUE(encoder->finish());
    EXPECT_EQ(recorder.frames.size(), 2u);
    encoder->invalidate();
    // After invalidate() calls still report success but produce nothing, so the count stays at 2.
    EXPECT_TRUE(encoder->encode(testPicture(64, 48), 166));
    EXPECT_TRUE(encoder->finish());
    EXPECT_EQ(recorder.frames.size(), 2u);
}

// encode returns once the picture is converted, frames come from the encoding thread, and a
// teardown from another thread (the main one) returns while that thread is still busy.
TEST(H264StreamEncoderTests, EncodesOnItsOwnThreadAndTearsDownWithoutWaitingForIt) {
    // The callback uses these by reference, so they are declared before the encoder and are
    // destroyed after it.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::thread::id> threads;
    auto made = H264StreamEncoder::make(64, 48, 30, 300'000, [&](EncodedVideoFrame) {
        std::unique_lock guard(lock);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        // Waiting releases the lock, so the test thread can look at threads while the callback is
        // held here.
        changed.wait(guard, [&] { return open; });
    });
    ASSERT_TRUE(made);
    auto encoder = std::move(*made);
    ASSERT_TRUE(encoder->encode(testPicture(64, 48, 0), 0)) << "returns with the frame held";
    ASSERT_TRUE(encoder->encode(testPicture(64, 48, 1), 33));
    {
        std::unique_lock guard(lock);
        // Makes sure that the encoding thread has entered the callback before the teardown starts;
        // otherwise the test might invalidate an idle encoder.
        changed.wait(guard, [&] { return !threads.empty(); });
        EXPECT_NE(threads[0], std::this_thread::get_id());
    }
    encoder->invalidate();  // the encoding thread is still inside onFrame
    EXPECT_TRUE(encoder->encode(testPicture(64, 48, 2), 66));
    {
        std::lock_guard guard(lock);
        // The callback must be let go before reset(), or a destructor that waits for the encoding
        // thread would never return.
        open = true;
        changed.notify_all();
    }
    encoder.reset();
    EXPECT_EQ(threads.size(), 1u) << "the picture waiting was dropped";
}

TEST(H264StreamEncoderTests, AvcCRecordFromParameterSets) {
    // Bytes 1 to 3 of the SPS, 64 00 28, are profile, compatibility and level, and reappear in the
    // record right after its version byte.
    const Bytes highSPS{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
    const Bytes baselineSPS{0x67, 0x42, 0xC0, 0x1E, 0x95};
    const Bytes pps{0x68, 0xEB, 0xE3, 0xCB};
    const Bytes high = H264StreamEncoder::makeAVCC(highSPS, pps);
    EXPECT_EQ(Bytes(high.begin(), high.begin() + 6), (Bytes{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1}));
    EXPECT_EQ(Bytes(high.begin() + 6, high.begin() + 8), (Bytes{0x00, 0x06}));
    EXPECT_EQ(Bytes(high.end() - 4, high.end()), (Bytes{0xFD, 0xF8, 0xF8, 0x00}));
    // Header, SPS length and SPS, PPS count, PPS length and PPS, then the High profile extension:
    // 25 bytes.
    EXPECT_EQ(high.size(), 6 + 2 + 6 + 1 + 2 + 4 + 4u);
    const Bytes baseline = H264StreamEncoder::makeAVCC(baselineSPS, pps);
    EXPECT_EQ(baseline.size(), 6 + 2 + 5 + 1 + 2 + 4u);
    // With profile 0x42 there is no extension, so the record ends with the PPS itself.
    EXPECT_EQ(Bytes(baseline.end() - 4, baseline.end()), pps);
}

}  // namespace
}  // namespace lumetra
