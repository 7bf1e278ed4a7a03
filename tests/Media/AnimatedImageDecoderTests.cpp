/*
 * Runs AnimatedImageDecoder::load on small generated files and checks the frames, timings and log
 * messages that come back. Each fixture frame made for comparison is one solid colour that encodes
 * its index, so a decoded picture tells which source frame it came from. The tests take their
 * files from the process-wide MediaFixtures and damage or resize some of them by overwriting bytes
 * at known offsets. A refused or stopped load yields an empty result, which the tests pair with
 * the exact log line where one is expected.
 */
#include "Media/AnimatedImageDecoder.h"
#include "Media/MediaFixtures.h"
#include "Platform/Media/AnimatedImageSource.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::MediaFixtures;

constexpr std::int64_t MiB = 1 << 20;

// The index of a decoded frame's solid colour, read at its centre.
int frameIndex(const AnimatedImageDecoder::Frame& frame) {
    // Red and green carry the index, so blue and alpha are not read. A colour too far from a
    // palette step gives -1, which fails the comparison in expectFrames instead of passing as a
    // neighbouring frame.
    const Bitmap& b = *frame.image;
    const std::uint8_t* p = b.pixel(b.width / 2, b.height / 2);
    return testing::indexOfColor(p[0], p[1]);
}

// The ends are running totals in seconds, one per expected frame. The list must not be empty,
// because its last value is also the expected duration.
void expectFrames(const AnimatedImageDecoder::Animation& animation, const std::vector<int>& indices,
                  const std::vector<double>& ends, const std::string& what) {
    // A size mismatch leaves the helper here, before the loop indexes frames that do not exist.
    // The calling test still goes on, as a fatal assertion returns from its own function alone.
    ASSERT_EQ(animation.frames.size(), indices.size()) << what;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        EXPECT_EQ(frameIndex(animation.frames[i]), indices[i]) << what << " frame " << i;
        EXPECT_NEAR(animation.frames[i].cumulativeEnd, ends[i], 1e-6) << what << " frame " << i;
    }
    EXPECT_NEAR(animation.duration, ends.back(), 1e-6) << what;
}

TEST(AnimatedImageDecoder, EachFormatPlaysItsOwnDelaysUnderTheDelayRule) {
    auto& fixtures = MediaFixtures::shared();
    struct Case {
        std::filesystem::path file;
        std::vector<double> ends;
    };
    // GIF delays are given in hundredths of a second, WebP delays in milliseconds. In the WebP
    // file 70 ms ends at 0.07, 10 ms is raised to 0.02 s and ends at 0.09, and 120 ms ends at
    // 0.21. In the second GIF, -1 writes no control block, so that frame lasts 0.05 s and the 3
    // hundredths after it end at 0.08.
    const Case cases[] = {
        // Delays 0, 1 and 7 hundredths: none or 0 plays 0.05 s, anything shorter than 0.02 s
        // plays 0.02 s.
        {fixtures.imageMagickGIF("delays.gif", {0, 1, 7}), {0.05, 0.07, 0.14}},
        // A frame without a control block has no delay of its own.
        {fixtures.gif("no-delay.gif", {-1, 3, 40}), {0.05, 0.08, 0.48}},
        {fixtures.apng("ten.png", 3, 10), {0.1, 0.2, 0.3}},
        {fixtures.webp("mixed.webp", {70, 10, 120}), {0.07, 0.09, 0.21}},
    };
    for (const Case& c : cases) {
        int firstFrameCalls = 0;
        // The callback must come exactly once per load. Its animation holds one frame and lasts as
        // long as that frame, while sourceFrameCount already gives the full three.
        auto animation = AnimatedImageDecoder::load(
            c.file, 256 * MiB, [&](const AnimatedImageDecoder::Animation& first) {
                ++firstFrameCalls;
                EXPECT_EQ(first.frames.size(), 1u);
                EXPECT_EQ(first.sourceFrameCount, 3);
                EXPECT_NEAR(first.duration, c.ends[0], 1e-6);
            });
        ASSERT_TRUE(animation) << c.file;
        EXPECT_EQ(firstFrameCalls, 1) << c.file;
        expectFrames(*animation, {0, 1, 2}, c.ends, c.file.filename().string());
        EXPECT_EQ(animation->sourceFrameCount, 3);
        // Three frames of 8 × 6 pixels at 4 bytes each: 576 bytes.
        EXPECT_EQ(animation->decodedByteCount, 3 * 8 * 6 * 4);
    }
}

TEST(AnimatedImageDecoder, FormatComesFromTheContentNotTheName) {
    auto& fixtures = MediaFixtures::shared();
    // An empty patch at offset 0 changes no byte, so this is a WebP file copied under a .gif name.
    const auto renamed =
        fixtures.patched(fixtures.webp("named.webp", {40, 40}), "really-webp.gif", 0, {});
    auto source = AnimatedImageSource::open(renamed, 256 * MiB);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->format(), ImageFileFormat::webp);
    EXPECT_EQ((*source)->frameCount(), 2);

    // The capture has to exist before the load whose message it counts.
    testing::LogCapture log;
    const auto text = fixtures.text("not-an-image.gif", "GIF? no, just some text\n");
    EXPECT_FALSE(AnimatedImageDecoder::load(text, 256 * MiB, {}));
    EXPECT_EQ(
        log.count(LogCategory::render, "[AnimatedImageDecoder] failed to open " + text.string()),
        1u);
}

TEST(AnimatedImageDecoder, DamagedMiddleFrameIsSkippedAndTheAnimationIsShorter) {
    auto& fixtures = MediaFixtures::shared();
    const auto good = fixtures.gif("three.gif", {10, 20, 30});
    // An LZW code size of 15 is invalid: the decoder refuses that frame.
    const auto damaged = fixtures.patched(
        good, "damaged.gif", testing::gifFrameDataOffset(testing::readBytes(good), 1), {0x0F});
    // The replaced byte is the code size that opens the image data of frame 1, counted from 0. The
    // block lengths around it stay intact, so the frame after it can still be found.
    auto animation = AnimatedImageDecoder::load(damaged, 256 * MiB, {});
    ASSERT_TRUE(animation);
    // The lost frame's 0.2 s goes with it: frame 0 ends at 0.1 and frame 2 adds its own 0.3 to end
    // at 0.4.
    expectFrames(*animation, {0, 2}, {0.1, 0.4}, "damaged");
    EXPECT_EQ(animation->sourceFrameCount, 3);
}

TEST(AnimatedImageDecoder, ThinsFramesOutToFitWhatItWasGranted) {
    auto& fixtures = MediaFixtures::shared();
    const auto twelve = fixtures.gif("twelve.gif", std::vector<int>(12, 5), 20, 20);
    // 20 × 20 frames cost 1600 bytes: 8000 bytes hold 5, so every third frame, four of them,
    // each lasting its group's three delays. The skipped frames still decode in order.
    auto animation = AnimatedImageDecoder::load(twelve, 8000, {});
    ASSERT_TRUE(animation);
    expectFrames(*animation, {0, 3, 6, 9}, {0.15, 0.3, 0.45, 0.6}, "thinned");
    EXPECT_EQ(animation->decodedByteCount, 4 * 1600);
    // The width is unchanged, so the memory was saved by dropping frames alone: 6400 bytes, under
    // the 8000 granted.
    EXPECT_EQ(animation->frames[0].image->width, 20);
}

TEST(AnimatedImageDecoder, StillFormatsAreOneFrame) {
    auto& fixtures = MediaFixtures::shared();
    // The HEIC and PNG files are written without any delay, yet their single frame must still last
    // longer than zero.
    for (const auto& file :
         {fixtures.heic("still.heic", 64, 48, "rgb(24,32,96)"),
          fixtures.still("still.png", 40, 30, "rgb(36,16,96)"), fixtures.gif("one.gif", {25})}) {
        auto animation = AnimatedImageDecoder::load(file, 256 * MiB, {});
        ASSERT_TRUE(animation) << file;
        ASSERT_EQ(animation->frames.size(), 1u) << file;
        EXPECT_GT(animation->duration, 0) << file;
    }
}

TEST(AnimatedImageDecoder, HeadersDeclaringHugePicturesAreRefusedBeforeDecoding) {
    auto& fixtures = MediaFixtures::shared();
    // Each patch replaces the declared picture size and nothing else. In a GIF it follows the
    // 6-byte signature, as two 16-bit values.
    const std::vector<std::uint8_t> gifSize = {0x60, 0xEA, 0x60, 0xEA};  // 60000, little-endian
    // PNG keeps width and height as big-endian 32-bit values at offset 16, after the 8-byte
    // signature and the length and type of the IHDR chunk.
    const std::vector<std::uint8_t> pngSize = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    // Extended WebP keeps its canvas at offset 24 as two little-endian 24-bit values, each one
    // less than the real size: 59999 is 0xEA5F.
    const std::vector<std::uint8_t> webpCanvas = {0x5F, 0xEA, 0, 0x5F, 0xEA, 0};  // 60000 − 1
    const std::filesystem::path files[] = {
        fixtures.patched(fixtures.gif("small.gif", {10, 10}), "huge.gif", 6, gifSize),
        fixtures.patched(fixtures.apng("small.png", 2, 10), "huge.png", 16, pngSize),
        fixtures.patched(fixtures.webp("small.webp", {50, 50}), "huge.webp", 24, webpCanvas),
    };
    for (const auto& file : files) {
        testing::LogCapture log;
        // A decoded 60000 × 60000 picture would take 14.4 GB at 4 bytes a pixel, so growth below
        // 64 MiB shows that none was filled.
        const std::int64_t before = testing::residentBytes();
        EXPECT_FALSE(AnimatedImageDecoder::load(file, 256 * MiB, {})) << file;
        EXPECT_LT(testing::residentBytes() - before, 64 * MiB) << file;
        EXPECT_EQ(log.count(LogCategory::render,
                            file.string() + " declares 60000 × 60000, beyond the decode limit"),
                  1u)
            << file;
        // The refusal is the whole log: no second message about the failed load may follow it.
        EXPECT_EQ(log.entries().size(), 1u) << file;
    }
}

TEST(AnimatedImageDecoder, FramesTogetherBeyondTheDecodeWorkAreRefusedBeforeDecoding) {
    // Small frames on the largest canvas: 40 × 8192² pixels to decode, from a few kilobytes.
    auto& fixtures = MediaFixtures::shared();
    const std::vector<int> delays(40, 10);
    // 8192 is 0x2000 in the GIF header, and the WebP canvas stores one less, 0x1FFF. The frames
    // inside keep their small size, since the patch touches the canvas alone.
    const std::vector<std::uint8_t> gifSize = {0x00, 0x20, 0x00, 0x20};
    const std::vector<std::uint8_t> webpCanvas = {0xFF, 0x1F, 0, 0xFF, 0x1F, 0};
    const std::filesystem::path files[] = {
        fixtures.patched(fixtures.gif("many.gif", delays), "many-large.gif", 6, gifSize),
        fixtures.patched(fixtures.webp("many.webp", delays), "many-large.webp", 24, webpCanvas),
    };
    for (const auto& file : files) {
        testing::LogCapture log;
        EXPECT_FALSE(AnimatedImageDecoder::load(file, 256 * MiB, {})) << file;
        EXPECT_EQ(log.count(LogCategory::render,
                            file.string() +
                                " declares 40 frames of 8192 × 8192, beyond the decode limit"),
                  1u)
            << file;
    }
    // The same frames on a canvas within the bound still play.
    const auto fits = AnimatedImageDecoder::load(fixtures.gif("many.gif", delays), 256 * MiB, {});
    // Asking for many.gif again returns the file made above, so the canvas size is the one
    // difference from the refused GIF.
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->sourceFrameCount, 40);
}

// Asked before every source frame, kept or skipped; a stop ends the decode with none.
TEST(AnimatedImageDecoder, AStopRequestEndsTheDecodeBeforeTheNextFrame) {
    auto& fixtures = MediaFixtures::shared();
    const auto file = fixtures.gif("stop.gif", std::vector<int>(12, 5));
    int asked = 0;
    EXPECT_TRUE(AnimatedImageDecoder::load(file, 256 * MiB, {}, [&] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(asked, 12);
    // Stopping at the first question leaves nothing decoded, so the first-frame callback stays
    // silent. Stopping at the fourth comes after three frames: the callback has run once, and load
    // still returns nothing.
    for (const int stopAt : {1, 4}) {
        asked = 0;
        int firstFrames = 0;
        EXPECT_FALSE(AnimatedImageDecoder::load(
            file, 256 * MiB, [&](const AnimatedImageDecoder::Animation&) { ++firstFrames; },
            [&] { return ++asked >= stopAt; }));
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(firstFrames, stopAt > 1 ? 1 : 0);
    }
}

TEST(AnimatedImageDecoder, WebPLargerThanTheGrantedBytesIsRefused) {
    auto& fixtures = MediaFixtures::shared();
    const auto file = fixtures.webp("granted.webp", {50, 50, 50}, 16, 16);
    // The bound is inclusive: a grant of exactly the file's size is enough, and one byte less is
    // refused.
    const auto bytes = std::int64_t(std::filesystem::file_size(file));
    testing::LogCapture log;
    EXPECT_FALSE(AnimatedImageDecoder::load(file, bytes - 1, {}));
    EXPECT_EQ(log.count(LogCategory::render, "more than the " + std::to_string(bytes - 1) +
                                                 " bytes its decoder may hold"),
              1u);
    EXPECT_TRUE(AnimatedImageDecoder::load(file, bytes, {}));
}

}  // namespace
}  // namespace lumetra
