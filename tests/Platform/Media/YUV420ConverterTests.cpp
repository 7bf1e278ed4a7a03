/*
 * Paints pictures of flat 2 × 2 blocks, converts them to RGBA and compares the pixels with a
 * floating-point formula for the same matrix. Planes owns the samples and lends them out as a
 * picture, so one set of samples can be converted under several matrices and ranges. One converter
 * is reused across changing input, which shows whether anything it keeps from the previous picture
 * affects the next.
 */
#include "Platform/Media/YUV420Converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lumetra {
namespace {

using Matrix = YUV420Picture::Matrix;

// The three planes of a picture, each row padded past its width with bytes that must not show.
struct Planes {
    int width, height;
    std::array<std::vector<std::uint8_t>, 3> bytes;
    std::array<int, 3> strides;

    Planes(int w, int h) : width(w), height(h) {
        // Chroma has half the resolution, rounded up so that an odd last column or row still has a
        // sample: a width of 17 needs 9.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Each plane gets a different padding, so using one plane's stride for another goes wrong
        // visibly: a width of 17 gives strides of 24, 14 and 12.
        strides = {w + 7, cw + 5, cw + 3};
        bytes[0].assign(std::size_t(strides[0] * h), 0xEE);
        bytes[1].assign(std::size_t(strides[1] * ch), 0x11);
        bytes[2].assign(std::size_t(strides[2] * ch), 0xEE);
    }
    // Paints the 2 × 2 block whose chroma sample is at (cx, cy).
    void block(int cx, int cy, int y, int u, int v) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                const int px = 2 * cx + dx, py = 2 * cy + dy;
                // With an odd size the last block hangs over the edge. At width 17, block 8 covers
                // columns 16 and 17, and 17 is skipped so that the padding keeps its fill value.
                // The chroma sample is still written.
                if (px < width && py < height)
                    bytes[0][std::size_t(py * strides[0] + px)] = std::uint8_t(y);
            }
        }
        bytes[1][std::size_t(cy * strides[1] + cx)] = std::uint8_t(u);
        bytes[2][std::size_t(cy * strides[2] + cx)] = std::uint8_t(v);
    }
    // The picture points into this object's vectors and copies no samples, so it must not outlive
    // the Planes it came from.
    YUV420Picture picture(Matrix matrix, bool fullRange = false) const {
        YUV420Picture p;
        for (int i = 0; i < 3; ++i) {
            p.planes[i] = bytes[std::size_t(i)].data();
            p.strides[i] = strides[std::size_t(i)];
        }
        p.width = width;
        p.height = height;
        p.matrix = matrix;
        p.fullRange = fullRange;
        return p;
    }
};

// The reference formula: limited-range Y'CbCr of the matrix to 8-bit R'G'B'.
std::array<int, 3> reference(int y, int u, int v, Matrix matrix) {
    const double kr = matrix == Matrix::bt709 ? 0.2126 : 0.299;
    const double kb = matrix == Matrix::bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    // Limited range puts luma at 16 to 235 and chroma at 16 to 240 around 128, hence the spans of
    // 219 and 224. For 81, 90, 240 in BT.601, yy is 75.7 and pr 127.5, so red is 75.7 + 1.402 ×
    // 127.5, about 254.
    const double yy = (y - 16) * 255.0 / 219.0;
    const double pb = (u - 128) * 255.0 / 224.0, pr = (v - 128) * 255.0 / 224.0;
    const double r = yy + 2 * (1 - kr) * pr;
    const double b = yy + 2 * (1 - kb) * pb;
    // Solves the luma equation for green. It needs red and blue before they are clamped, since the
    // equation no longer holds for cut values; clamping therefore comes last.
    const double g = (yy - kr * r - kb * b) / kg;
    const auto clamp = [](double c) { return int(std::lround(std::clamp(c, 0.0, 255.0))); };
    return {clamp(r), clamp(g), clamp(b)};
}

TEST(YUV420Converter, GivesEachBlocksColourByItsMatrixOpaqueAndIgnoresRowPadding) {
    struct Case {
        int y, u, v;
    };
    // Black, white, grey, and saturated colours whose channels the two matrices tell apart.
    const std::vector<Case> colours = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128},
                                       {81, 90, 240},  {145, 54, 34},   {41, 240, 110},
                                       {170, 166, 16}, {106, 202, 222}, {60, 100, 180}};
    for (const Matrix matrix : {Matrix::bt601, Matrix::bt709}) {
        // Odd sizes: the last column and row share the chroma of the block they fall in.
        Planes planes(2 * int(colours.size()) - 1, 3);
        for (int cy = 0; cy < 2; ++cy) {
            for (int cx = 0; cx < int(colours.size()); ++cx) {
                // The second row of blocks starts one colour further on, so vertically adjacent
                // blocks differ and a chroma row taken from the wrong place shows.
                const auto& c = colours[std::size_t((cx + cy) % int(colours.size()))];
                planes.block(cx, cy, c.y, c.u, c.v);
            }
        }
        auto out = PixelBuffer::make(planes.width, planes.height, PixelFormat::rgba);
        ASSERT_TRUE(out);
        YUV420Converter converter;
        ASSERT_TRUE(converter.convert(planes.picture(matrix), *out));
        for (int py = 0; py < planes.height; ++py) {
            for (int px = 0; px < planes.width; ++px) {
                // Repeats the painting rule from pixel coordinates: halving gives the block. All
                // pixels of a block are expected to have its own chroma, without blending towards
                // the neighbours.
                const auto& c = colours[std::size_t((px / 2 + py / 2) % int(colours.size()))];
                const auto want = reference(c.y, c.u, c.v, matrix);
                const std::uint8_t* got = out->data() + py * out->stride() + px * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    // The margin of 3 leaves room for a converter that works with rounded integer
                    // coefficients.
                    EXPECT_NEAR(got[channel], want[std::size_t(channel)], 3)
                        << "matrix " << int(matrix) << " pixel " << px << "," << py << " channel "
                        << channel;
                }
                EXPECT_EQ(got[3], 255);
            }
        }
    }
}

TEST(YUV420Converter, FollowsAChangeOfMatrixRangeAndSize) {
    YUV420Converter converter;
    auto small = PixelBuffer::make(2, 2, PixelFormat::rgba);
    ASSERT_TRUE(small);
    Planes a(2, 2);
    a.block(0, 0, 81, 90, 240);
    ASSERT_TRUE(converter.convert(a.picture(Matrix::bt601), *small));
    EXPECT_NEAR(small->data()[0], reference(81, 90, 240, Matrix::bt601)[0], 3);
    ASSERT_TRUE(converter.convert(a.picture(Matrix::bt709), *small));
    EXPECT_NEAR(small->data()[0], reference(81, 90, 240, Matrix::bt709)[0], 3);
    // Full range: Y 0 is black and 255 white, with no head- or footroom.
    a.block(0, 0, 255, 128, 128);
    ASSERT_TRUE(converter.convert(a.picture(Matrix::bt601, true), *small));
    EXPECT_GE(small->data()[1], 253);
    a.block(0, 0, 16, 128, 128);
    ASSERT_TRUE(converter.convert(a.picture(Matrix::bt601, true), *small));
    // In full range 16 is a dark grey and stays 16; read as limited range it would be black, 0.
    EXPECT_NEAR(small->data()[1], 16, 2);

    auto larger = PixelBuffer::make(4, 2, PixelFormat::rgba);
    ASSERT_TRUE(larger);
    Planes b(4, 2);
    b.block(0, 0, 235, 128, 128);
    b.block(1, 0, 16, 128, 128);
    ASSERT_TRUE(converter.convert(b.picture(Matrix::bt601), *larger));
    EXPECT_GE(larger->data()[0], 253);
    // Pixel 3 of the first row, at four bytes a pixel, lies in the second block, which is black.
    EXPECT_LE(larger->data()[3 * 4], 2);
    // A change of size alone keeps the matrix.
    ASSERT_TRUE(converter.convert(a.picture(Matrix::bt709), *small));
    b.block(0, 0, 81, 90, 240);
    ASSERT_TRUE(converter.convert(b.picture(Matrix::bt709), *larger));
    EXPECT_NEAR(larger->data()[0], reference(81, 90, 240, Matrix::bt709)[0], 3);
}

TEST(YUV420Converter, RefusesMismatchedSizesMissingPlanesAndNarrowRows) {
    YUV420Converter converter;
    Planes planes(4, 4);
    auto out = PixelBuffer::make(4, 4, PixelFormat::rgba);
    auto other = PixelBuffer::make(4, 2, PixelFormat::rgba);
    ASSERT_TRUE(out && other);
    // The output must have the picture's size: a 4 × 4 picture is not cropped to fit 4 × 2.
    EXPECT_FALSE(converter.convert(planes.picture(Matrix::bt601), *other));
    auto missing = planes.picture(Matrix::bt601);
    missing.planes[2] = nullptr;
    EXPECT_FALSE(converter.convert(missing, *out));
    auto narrow = planes.picture(Matrix::bt601);
    // A width of 4 needs 2 chroma bytes per row, so with a stride of 1 the rows would overlap.
    narrow.strides[1] = 1;
    EXPECT_FALSE(converter.convert(narrow, *out));
    auto empty = planes.picture(Matrix::bt601);
    empty.width = 0;
    EXPECT_FALSE(converter.convert(empty, *out));
    // The refusals must leave the converter usable: the unaltered picture still converts
    // afterwards.
    EXPECT_TRUE(converter.convert(planes.picture(Matrix::bt601), *out));
}

}  // namespace
}  // namespace lumetra
