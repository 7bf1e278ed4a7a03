/*
 * Checks how PixelBufferRenderer fits program frames onto a fixed canvas, using two-coloured
 * pictures whose position and orientation show in single pixels. The tests cover the smallest
 * canvas, black bars and scaling, missing pictures, the pass-through of a frame that already fits,
 * and the limit on buffers held at once.
 */
#include "Output/Stream/PixelBufferRenderer.h"

#include "Platform/Media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace lumetra {
namespace {

using Pixel = std::array<int, 4>;

// Top half red, bottom half blue, rows top-down.
ProgramFrame topRedBottomBlue(int w, int h) {
    auto buffer = std::make_shared<PixelBuffer>(*PixelBuffer::make(w, h, PixelFormat::rgba));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // With an odd height, h / 2 rounds down and the extra row is blue.
            const std::uint8_t px[4] = {std::uint8_t(y < h / 2 ? 255 : 0), 0,
                                        std::uint8_t(y < h / 2 ? 0 : 255), 255};
            std::memcpy(buffer->data() + y * buffer->stride() + x * 4, px, 4);
        }
    }
    return ProgramFrame{buffer, 1, {0, 0, double(w), double(h)}};
}

// Counted from the top-left.
Pixel at(const PixelBuffer& b, int x, int y) {
    // Rows are stride() bytes apart, which may exceed width * 4. The position is not checked, so
    // it must lie inside the buffer.
    const std::uint8_t* p = b.data() + y * b.stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Opaque black: a cleared buffer with alpha 0 would not match.
const Pixel black{0, 0, 0, 255};

TEST(PixelBufferRenderer, NeedsACanvasOfAtLeastTwoPixelsEachWay) {
    EXPECT_FALSE(PixelBufferRenderer::make(1, 100));
    EXPECT_FALSE(PixelBufferRenderer::make(100, 0));
    EXPECT_TRUE(PixelBufferRenderer::make(2, 2));
}

TEST(PixelBufferRenderer, FourByThreeIsPillarBoxedUprightInASixteenByNineCanvas) {
    auto renderer = PixelBufferRenderer::make(64, 36);
    auto out = renderer->render(topRedBottomBlue(40, 30));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 64);
    // Scaled by 1.2 to 48 × 36, 8 columns of black on either side.
    for (int y : {0, 17, 35}) {
        // Columns 7 and 56 are the bars' inner edges, as the picture covers columns 8 to 55.
        EXPECT_EQ(at(*out, 0, y), black);
        EXPECT_EQ(at(*out, 7, y), black);
        EXPECT_EQ(at(*out, 56, y), black);
        EXPECT_EQ(at(*out, 63, y), black);
    }
    EXPECT_EQ(at(*out, 32, 1), (Pixel{255, 0, 0, 255})) << "the top row stays on top";
    EXPECT_EQ(at(*out, 32, 34), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(*out, 9, 1)[0], 255);

    // Letter-boxed the other way round.
    auto tall = PixelBufferRenderer::make(30, 40)->render(topRedBottomBlue(40, 30));
    // The width limits here: 40 × 30 scales by 0.75 to 30 × 22.5, leaving 8.75 rows above and
    // below. Row 10 is therefore just inside the red half.
    EXPECT_EQ(at(*tall, 15, 0), black);
    EXPECT_EQ(at(*tall, 15, 39), black);
    EXPECT_EQ(at(*tall, 15, 10)[0], 255);
}

TEST(PixelBufferRenderer, NoPictureIsBlackAndACanvasSizedFrameIsHandedOnAsItIs) {
    auto renderer = PixelBufferRenderer::make(8, 6);
    for (const auto& frame :
         {std::optional<ProgramFrame>{}, std::optional<ProgramFrame>{ProgramFrame{}}}) {
        auto out = renderer->render(frame);
        ASSERT_TRUE(out);
        EXPECT_EQ(at(*out, 0, 0), black);
        EXPECT_EQ(at(*out, 7, 5), black);
    }
    const ProgramFrame same = topRedBottomBlue(8, 6);
    // Comparing the pointers shows that the very same buffer comes back.
    EXPECT_EQ(renderer->render(same).get(), same.pixels.get()) << "no copy";
}

TEST(PixelBufferRenderer, AtMostEightBuffersAreOutAtOnce) {
    auto renderer = PixelBufferRenderer::make(8, 6);
    std::vector<std::shared_ptr<const PixelBuffer>> held;
    for (int i = 0; i < 8; ++i) {
        // Holding the pointers keeps the buffers in use; black frames count towards the limit too.
        held.push_back(renderer->render(std::nullopt));
        ASSERT_TRUE(held.back());
    }
    EXPECT_FALSE(renderer->render(std::nullopt)) << "the ninth frame is dropped";
    // Dropping the last reference frees one place, so the next render succeeds.
    held.pop_back();
    EXPECT_TRUE(renderer->render(std::nullopt));
}

}  // namespace
}  // namespace lumetra
