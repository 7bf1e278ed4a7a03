/*
 * Decodes generated pictures and compares their size and a few pixels with what was drawn, or the
 * error with the one expected. Most damaged files start as valid ones: a test finds the size field
 * in the bytes, overwrites it or puts bytes before it, and decodes the result. The fixtures share
 * one folder, and some steps read a file by name that an earlier call wrote there, so the order
 * within a test matters.
 */
#include "Media/MediaFixtures.h"
#include "Platform/Media/StillImageDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lumetra {
namespace {

using testing::MediaFixtures;

// Widened to int so that differences between channels can be negative. Alpha is left out and
// checked separately where it matters.
std::array<int, 3> colorAt(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.pixel(x, y);
    return {p[0], p[1], p[2]};
}

void expectNear(const std::array<int, 3>& got, const std::array<int, 3>& expected, int tolerance,
                const std::string& what) {
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(got[c] - expected[c]), tolerance)
            << what << " channel " << c << ": " << got[c] << " for " << expected[c];
    }
}

TEST(StillImageDecoder, DecodesJPEGPNGAndHEIC) {
    auto& fixtures = MediaFixtures::shared();
    struct Case {
        std::filesystem::path file;
        // The largest difference allowed per channel. PNG is lossless and must match exactly; the
        // JPEG and HEIC files may shift the colour a little through compression and colour
        // conversion.
        int tolerance;
    };
    const Case cases[] = {
        {fixtures.still("teal.jpg", 48, 32, "rgb(40,160,150)"), 6},
        {fixtures.still("teal.png", 48, 32, "rgb(40,160,150)"), 0},
        {fixtures.heic("teal.heic", 48, 32, "rgb(40,160,150)"), 8},
    };
    for (const Case& c : cases) {
        auto picture = StillImageDecoder::decode(c.file, 8192);
        ASSERT_TRUE(picture) << c.file << ": " << picture.error().description;
        EXPECT_EQ(picture->width, 48) << c.file;
        EXPECT_EQ(picture->height, 32) << c.file;
        expectNear(colorAt(*picture, 24, 16), {40, 160, 150}, c.tolerance, c.file.string());
        EXPECT_EQ(picture->pixel(24, 16)[3], 255);
    }
}

TEST(StillImageDecoder, StandsAJPEGUprightByItsEXIFOrientation) {
    // Stored 40 × 20, left half red, right half blue.
    struct Case {
        int orientation;
        int width;
        std::array<int, 3> first;   // left, or top
        std::array<int, 3> second;  // right, or bottom
    };
    const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255};
    const Case cases[] = {
        {1, 40, red, blue}, {3, 40, blue, red}, {6, 20, red, blue}, {8, 20, blue, red}};
    for (const Case& c : cases) {
        const auto file = MediaFixtures::shared().jpegWithOrientation(
            "oriented-" + std::to_string(c.orientation) + ".jpg", 40, 20, c.orientation);
        auto picture = StillImageDecoder::decode(file, 8192);
        ASSERT_TRUE(picture) << c.orientation;
        ASSERT_EQ(picture->width, c.width) << c.orientation;
        // The picture has 40 × 20 = 800 pixels whichever way it stands, so a width of 20 requires
        // a height of 40.
        ASSERT_EQ(picture->height, 800 / c.width) << c.orientation;
        const bool portrait = c.width < 40;
        // Both points lie on the middle of the short side, 5 pixels in from either end of the long
        // one (34 = 39 - 5), far from the red and blue border that compression blurs. Orientation
        // 6 turns the stored left half to the top, so red comes first.
        const auto first = portrait ? colorAt(*picture, 10, 5) : colorAt(*picture, 5, 10);
        const auto second = portrait ? colorAt(*picture, 10, 34) : colorAt(*picture, 34, 10);
        expectNear(first, c.first, 40, "orientation " + std::to_string(c.orientation));
        expectNear(second, c.second, 40, "orientation " + std::to_string(c.orientation));
    }
}

TEST(StillImageDecoder, ScalesALongSideBeyondTheLimitDownAndRefusesHugeHeaders) {
    auto& fixtures = MediaFixtures::shared();
    auto wide =
        StillImageDecoder::decode(fixtures.still("wide.png", 9000, 30, "rgb(9,90,200)"), 8192);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 8192);
    // The height follows the same scale: 30 × 8192 / 9000 is 27.3, which gives 27.
    EXPECT_EQ(wide->height, 27);
    expectNear(colorAt(*wide, 4000, 13), {9, 90, 200}, 1, "scaled");

    const auto png = fixtures.still("header.png", 16, 16, "gray");
    // This call also writes header.jpg into the fixture folder, from where the loop below patches
    // it by name.
    const auto jpeg = testing::readBytes(fixtures.still("header.jpg", 16, 16, "gray"));
    // Baseline frame header: marker, length, precision, then height and width (big-endian).
    std::size_t frameHeader = 2;
    while (!(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0)) {
        // Starts after the two-byte start marker and hops from segment to segment. A segment's
        // length counts its own two bytes but not the marker's, hence the added 2. The search
        // suits baseline files, whose frame marker is FF C0.
        frameHeader += 2 + std::size_t(jpeg[frameHeader + 2] << 8 | jpeg[frameHeader + 3]);
    }
    // 0xEA60 is 60000, once for the height and once for the width.
    const std::vector<std::uint8_t> huge = {0xEA, 0x60, 0xEA, 0x60};
    // In a PNG the width starts at byte 16, after the 8-byte signature and the length and type of
    // the first chunk; both sides are 32-bit there, but 16-bit in a JPEG.
    for (const auto& file :
         {fixtures.patched(png, "huge-still.png", 16, {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60}),
          fixtures.patched(fixtures.folder() / "header.jpg", "huge-still.jpg", frameHeader + 5,
                           huge)}) {
        // At four bytes a pixel, 60000 × 60000 would take 14.4 GB. Memory may grow by less than 64
        // MiB, so the refusal has to come from the header, before a buffer of that size is filled.
        const std::int64_t before = testing::residentBytes();
        auto picture = StillImageDecoder::decode(file, 8192);
        EXPECT_LT(testing::residentBytes() - before, std::int64_t(64) << 20);
        ASSERT_FALSE(picture) << file;
        EXPECT_EQ(picture.error().description, "declares 60000 × 60000, beyond the decode limit");
    }

    auto text = StillImageDecoder::decode(fixtures.text("words.jpg", "not a photo"), 8192);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, MediaDecodeError::Kind::unrecognised);
    auto missing = StillImageDecoder::decode(fixtures.folder() / "missing.jpg", 8192);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, MediaDecodeError::Kind::unreadable);
}

TEST(StillImageDecoder, ReadsAJPEGSizePastStrayAndFillBytesAndRefusesOneItCannotRead) {
    auto& fixtures = MediaFixtures::shared();
    const auto jpeg = testing::readBytes(fixtures.still("sides.jpg", 16, 16, "gray"));
    std::size_t frameHeader = 2;
    while (!(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0)) {
        frameHeader += 2 + std::size_t(jpeg[frameHeader + 2] << 8 | jpeg[frameHeader + 3]);
    }
    // 16 × 20000: within the pixel count FFmpeg allows, beyond the side limit.
    auto wide = jpeg;
    // Height first: 0x4E20 is 20000 and 0x0010 is 16.
    const std::vector<std::uint8_t> size = {0x4E, 0x20, 0x00, 0x10};
    std::copy(size.begin(), size.end(), wide.begin() + std::ptrdiff_t(frameHeader + 5));
    const std::vector<std::vector<std::uint8_t>> before{
        {0x00}, {0x00, 0x13, 0x37}, {0xFF, 0xFF}, {0x00, 0xFF, 0xFF}};
    for (const auto& stray : before) {
        auto bytes = wide;
        // Inserted where the previous segment ends, so a reader that follows the lengths lands on
        // these bytes instead of a marker. Repeated FF bytes are legal fill before a marker; the
        // others are strays to be skipped.
        bytes.insert(bytes.begin() + std::ptrdiff_t(frameHeader), stray.begin(), stray.end());
        const auto file = fixtures.folder() / "wide-stray.jpg";
        testing::writeBytes(file, bytes);
        auto picture = StillImageDecoder::decode(file, 1024);
        ASSERT_FALSE(picture) << stray.size() << " bytes before the frame header";
        EXPECT_EQ(picture.error().description, "declares 16 × 20000, beyond the decode limit");
    }

    // No frame header to read: cut before it, or the end of the image comes first.
    auto cut = std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(frameHeader));
    // Puts an end-of-image marker before the intact frame header: a size that stands after the end
    // must not be used.
    auto ended = cut;
    ended.insert(ended.end(), {0xFF, 0xD9});
    ended.insert(ended.end(), jpeg.begin() + std::ptrdiff_t(frameHeader), jpeg.end());
    for (const auto& bytes : {cut, ended}) {
        const auto file = fixtures.folder() / "no-size.jpg";
        testing::writeBytes(file, bytes);
        auto picture = StillImageDecoder::decode(file, 1024);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error().kind, MediaDecodeError::Kind::undecodable);
        EXPECT_EQ(picture.error().description, "has a damaged header");
    }
}

TEST(StillImageDecoder, RefusesAHEIFWhosePictureIsLargerThanItsDeclaredSize) {
    auto& fixtures = MediaFixtures::shared();
    // Not a multiple of the coding block: the coded picture is cropped to its declared size.
    const auto heic = fixtures.heic("cropped.heic", 50, 30, "rgb(40,160,150)");
    // The unpatched file must decode at its declared size first, so that the refusal below can be
    // put down to the patch alone.
    const auto honest = StillImageDecoder::decode(heic, 1024);
    ASSERT_TRUE(honest) << honest.error().description;
    EXPECT_EQ(honest->width, 50);
    EXPECT_EQ(honest->height, 30);

    const auto bytes = testing::readBytes(heic);
    const std::string ispe = "ispe";
    const auto at = std::search(bytes.begin(), bytes.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, bytes.end());
    // The first declared size (the coded picture's own item), past the type, version and
    // flags: width and height, big-endian.
    const auto size = std::size_t(at - bytes.begin()) + 8;
    const auto lying = fixtures.patched(heic, "lying.heic", size, {0, 0, 0, 25, 0, 0, 0, 15});
    const auto picture = StillImageDecoder::decode(lying, 1024);
    ASSERT_FALSE(picture);
    // Only the start of the message is compared, because the size of the coded picture depends on
    // the encoder's block size.
    EXPECT_TRUE(picture.error().description.starts_with("declares 25 × 15 but holds a "))
        << picture.error().description;
}

}  // namespace
}  // namespace lumetra
