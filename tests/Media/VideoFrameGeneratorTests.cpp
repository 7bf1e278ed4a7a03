/*
 * Opens generated clips and checks which frame comes back for a time, how many seeks and
 * conversions that took, and how rotation and an oversized picture are handled. In the indexed
 * clips a frame's colour carries its number, so a decoded picture can be compared with the time
 * multiplied by the frame rate. The playback tests use the same ten-second clip, but each opens a
 * generator of its own.
 */
#include "Media/AsyncVideoFrameCache.h"
#include "Media/MediaFixtures.h"
#include "Media/VideoFrameGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using testing::MediaFixtures;

// Reads the middle pixel, away from edges that scaling or compression may blur. A missing frame
// and an unknown colour both give -1, which matches no expected index.
int frameIndex(const std::shared_ptr<const Bitmap>& frame) {
    if (!frame) {
        return -1;
    }
    const std::uint8_t* p = frame->pixel(frame->width / 2, frame->height / 2);
    return testing::indexOfColor(p[0], p[1]);
}

// A failed open is recorded here and returned as null, so each caller must assert the pointer
// before using it.
std::unique_ptr<VideoFrameGenerator> openTenSeconds() {
    auto generator = VideoFrameGenerator::open(
        MediaFixtures::shared().indexVideo("ten.mp4", 10, 30), AsyncVideoFrameCache::seekTolerance);
    EXPECT_TRUE(generator) << generator.error().description;
    return generator ? std::move(*generator) : nullptr;
}

TEST(VideoFrameGenerator, GivesTheFrameOnDisplayAtATime) {
    auto generator = openTenSeconds();
    ASSERT_TRUE(generator);
    ASSERT_TRUE(generator->duration());
    EXPECT_NEAR(*generator->duration(), 10.0, 0.05);
    EXPECT_EQ(generator->uprightSize(), (PixelSize{32, 24}));
    // Out of order, so that each one seeks.
    for (auto [seconds, index] : {std::pair{3.0, 90},
                                  {7.0, 210},
                                  {0.0, 0},
                                  {8.0, 240},
                                  {3.02, 90},
                                  {9.99, 299},
                                  {0.5, 15}}) {
        // The index is the time times 30, rounded down: 3.02 gives 90.6 and so 90, and 9.99 gives
        // 299.7 and so 299.
        EXPECT_EQ(frameIndex(generator->frame(seconds)), index) << seconds;
    }
}

TEST(VideoFrameGenerator, PlayingForwardDecodesOnwardWithoutSeeking) {
    auto generator = openTenSeconds();
    ASSERT_TRUE(generator);
    std::shared_ptr<const Bitmap> previous;
    int changes = 0;
    // Display ticks at 60 Hz over two seconds, across two keyframes.
    for (int tick = 0; tick <= 120; ++tick) {
        const double seconds = 2.5 + tick / 60.0;
        const auto frame = generator->frame(seconds);
        // The small addend keeps a product that lands just under a whole number, through rounding,
        // from dropping to the frame before.
        EXPECT_EQ(frameIndex(frame), int(std::floor(seconds * 30 + 1e-9))) << seconds;
        // Compares pointers, not pixels: a frame that stays on display has to come back as the
        // same object. The first one counts, since previous starts null.
        changes += frame != previous;
        previous = frame;
    }
    EXPECT_EQ(generator->statistics().seeks, 1u);
    // From 2.5 s to 4.5 s the index runs from 75 to 135, which is 61 frames over 121 ticks.
    EXPECT_EQ(changes, 61) << "a new picture only for a new frame";
    EXPECT_EQ(generator->statistics().framesConverted, 61u);
}

TEST(VideoFrameGenerator, PlayingBackwardsStaysWithinAFrame) {
    auto generator = openTenSeconds();
    ASSERT_TRUE(generator);
    for (int tick = 0; tick <= 60; ++tick) {
        const double seconds = 5.0 - tick / 60.0;
        const int index = frameIndex(generator->frame(seconds));
        const int expected = int(std::floor(seconds * 30 + 1e-9));
        EXPECT_LE(std::abs(index - expected), 1) << seconds;
    }
    // Each step back past the frame at hand seeks; the tolerance lets a frame serve twice.
    EXPECT_GT(generator->statistics().seeks, 10u);
    // Going from 5.0 s back to 4.0 s touches indices 150 down to 120, so 31 seeks is one for each
    // frame.
    EXPECT_LE(generator->statistics().seeks, 31u);
}

TEST(VideoFrameGenerator, AppliesTheDisplayRotation) {
    auto generator = VideoFrameGenerator::open(
        MediaFixtures::shared().rotatedVideo("turned.mp4", 32, 16), 1.0 / 30);
    ASSERT_TRUE(generator);
    EXPECT_EQ((*generator)->uprightSize(), (PixelSize{16, 32}));
    const auto frame = (*generator)->frame(0.2);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 16);
    // Stored left red, right blue; turned a quarter clockwise, the red half is on top.
    const std::uint8_t* top = frame->pixel(8, 4);
    const std::uint8_t* bottom = frame->pixel(8, 27);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
}

TEST(VideoFrameGenerator, RefusesAStreamDeclaringAHugePictureBeforeDecoding) {
    auto& fixtures = MediaFixtures::shared();
    const auto small = fixtures.indexVideo("short.mp4", 1, 30, 32, 24);
    const auto bytes = testing::readBytes(small);
    // The sample entry's width and height, 24 bytes after its 'avc1' code.
    const std::size_t entry =
        testing::findFourCC(bytes, "avc1", testing::findFourCC(bytes, "stsd"));
    // 28 is the four bytes of the code plus the 24 after it. 0xEA60 is 60000, written big-endian
    // for width and then height. The search starts at 'stsd' so that an 'avc1' nearer the start of
    // the file is not patched instead.
    const auto huge = fixtures.patched(small, "huge.mp4", entry + 28, {0xEA, 0x60, 0xEA, 0x60});
    const std::int64_t before = testing::residentBytes();
    auto generator = VideoFrameGenerator::open(huge, 1.0 / 30);
    // A picture of that size at four bytes a pixel would take 14.4 GB, so growth below 64 MiB
    // shows that no such buffer was filled.
    EXPECT_LT(testing::residentBytes() - before, std::int64_t(64) << 20);
    ASSERT_FALSE(generator);
    EXPECT_EQ(generator.error().kind, MediaDecodeError::Kind::beyondDecodeLimit);
    EXPECT_EQ(generator.error().description, "declares 60000 × 60000, beyond the decode limit");
}

}  // namespace
}  // namespace lumetra
