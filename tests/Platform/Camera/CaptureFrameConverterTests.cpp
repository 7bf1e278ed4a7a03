/*
 * Feeds synthetic camera frames to the converter and compares the RGBA result with a known
 * picture. MJPEG is lossy, so it is held to an average and a worst-case error against the test
 * card. The raw formats are recomputed pixel by pixel with a reference formula and may differ by
 * one level. Frames that are broken, too short or of the wrong size must make the conversion fail.
 */
#include "Platform/Camera/CaptureFrameConverter.h"
#include "Platform/Camera/V4L2Device.h"
#include "TestSupport/FakeV4L2Device.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumetra {
namespace {

// Both sizes are even, because the raw formats share one chroma pair between neighbouring pixels.
constexpr int width = 64;
constexpr int height = 48;

PixelBuffer makeBuffer() {
    auto buffer = PixelBuffer::make(width, height, PixelFormat::rgba);
    EXPECT_TRUE(buffer);
    return std::move(*buffer);
}

// Rows are stepped by the buffer's stride, which may be larger than width * 4.
const std::uint8_t* pixel(const PixelBuffer& buffer, int x, int y) {
    return buffer.data() + std::size_t(y) * std::size_t(buffer.stride()) + std::size_t(x) * 4;
}

TEST(CaptureFrameConverter, MJPEGDecodesToTheTestCardWithinAJPEGTolerance) {
    auto card = testing::testCardRGBA(width, height);
    auto jpeg = testing::encodeMJPEG(card, width, height);
    ASSERT_FALSE(jpeg.empty());
    CaptureFrameConverter converter;
    auto buffer = makeBuffer();
    ASSERT_TRUE(converter.convert({v4l2PixelFormatMJPEG, width, height, 0, jpeg}, buffer));
    double total = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* got = pixel(buffer, x, y);
            // The card is packed without row padding, so its offset uses the width and not the
            // buffer's stride.
            const std::uint8_t* want = card.data() + (std::size_t(y) * width + std::size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(int(got[c]) - int(want[c]));
                total += d;
                worst = std::max(worst, d);
            }
            // JPEG carries no alpha, so the converter has to fill in an opaque value.
            EXPECT_EQ(got[3], 255);
        }
    }
    // Averages over 64 * 48 * 3 = 9216 colour values, so a few large errors at sharp edges do not
    // fail the test; the worst one has its own limit.
    EXPECT_LT(total / (width * height * 3), 4.0);
    EXPECT_LT(worst, 80) << "only at the bars' edges";

    // Garbage and a truncated frame are errors, and the next good frame still decodes.
    std::vector<std::uint8_t> garbage(500, 0x5a);
    EXPECT_FALSE(converter.convert({v4l2PixelFormatMJPEG, width, height, 0, garbage}, buffer));
    EXPECT_FALSE(converter.convert({v4l2PixelFormatMJPEG, width, height, 0, {}}, buffer));
    // The same converter is used again on purpose, to show that a failed decode leaves no state
    // that spoils the next frame.
    EXPECT_TRUE(converter.convert({v4l2PixelFormatMJPEG, width, height, 0, jpeg}, buffer));
    EXPECT_FALSE(converter.convert({v4l2PixelFormatMJPEG, 32, 24, 0, jpeg}, buffer))
        << "another size than the buffer";
}

// Pairs a format with the function that builds its frame, so both layouts run through the same
// checks.
struct RawCase {
    const char* name;
    std::uint32_t format;
    std::vector<std::uint8_t> (*make)(int, int);
};

TEST(CaptureFrameConverter, RawFormatsMatchTheReferenceConversion) {
    for (const auto& c : {RawCase{"YUYV", v4l2PixelFormatYUYV, &testing::yuyvFrame},
                          RawCase{"NV12", v4l2PixelFormatNV12, &testing::nv12Frame}}) {
        auto bytes = c.make(width, height);
        CaptureFrameConverter converter;
        auto buffer = makeBuffer();
        ASSERT_TRUE(converter.convert({c.format, width, height, 0, bytes}, buffer)) << c.name;
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int luma, u, v;
                if (c.format == v4l2PixelFormatYUYV) {
                    // Two pixels share four bytes: Y0 U Y1 V. For x = 5 on row 0 the pair starts
                    // at pixel 4, byte 8, so luma is byte 10, U byte 9 and V byte 11.
                    const std::uint8_t* p =
                        bytes.data() + (std::size_t(y) * width + std::size_t(x & ~1)) * 2;
                    luma = p[(x & 1) * 2];
                    u = p[1];
                    v = p[3];
                } else {
                    luma = bytes[std::size_t(y) * width + std::size_t(x)];
                    // The chroma plane follows the 3072 luma bytes, with one interleaved U and V
                    // row for two picture rows. For x = 5, y = 3 the pair is at 3072 + 64 + 4 =
                    // 3140 and 3141.
                    const std::uint8_t* chroma = bytes.data() + std::size_t(width) * height +
                                                 std::size_t(y / 2) * width + std::size_t(x & ~1);
                    u = chroma[0];
                    v = chroma[1];
                }
                std::uint8_t want[3];
                testing::referenceYUVToRGB(luma, u, v, want);
                const std::uint8_t* got = pixel(buffer, x, y);
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::abs(int(got[k]) - int(want[k])));
                }
            }
        }
        // libswscale works in fixed point: one level off the exact formula at most.
        EXPECT_LE(worst, 1) << c.name;
    }
}

TEST(CaptureFrameConverter, ShortRawFramesAreErrors) {
    CaptureFrameConverter converter;
    auto buffer = makeBuffer();
    auto yuyv = testing::yuyvFrame(width, height);
    // One byte less than the full 64 * 48 * 2 = 6144 is already too short.
    yuyv.resize(yuyv.size() - 1);
    EXPECT_FALSE(converter.convert({v4l2PixelFormatYUYV, width, height, 0, yuyv}, buffer));
    auto nv12 = testing::nv12Frame(width, height);
    // Keeps the 3072 luma bytes and cuts off the whole chroma plane.
    nv12.resize(std::size_t(width) * height);
    EXPECT_FALSE(converter.convert({v4l2PixelFormatNV12, width, height, 0, nv12}, buffer));
    EXPECT_FALSE(
        converter.convert({v4l2FourCC('Z', '1', '6', ' '), width, height, 0, nv12}, buffer));
}

}  // namespace
}  // namespace lumetra
