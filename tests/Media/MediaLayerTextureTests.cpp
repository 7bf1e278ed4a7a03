/*
 * Follows one texture object through repeated, changed and resized frames, counting uploads and
 * texture creations, then reads pixels back to check their values and row order. The steps share
 * that object and its running counts, so each depends on those before it.
 */
#include "Media/MediaLayerTexture.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// Four bytes a pixel, opaque. Each call makes a new bitmap, so two results differ as objects even
// when their pixels match.
std::shared_ptr<const Bitmap> solid(int width, int height, std::uint8_t red) {
    auto b = std::make_shared<Bitmap>();
    b->width = width;
    b->height = height;
    for (int i = 0; i < width * height; ++i) {
        b->pixels.insert(b->pixels.end(), {red, 0, 0, 255});
    }
    return b;
}

TEST(MediaLayerTexture, UploadsOnlyAFrameItIsNotShowing) {
    LUMETRA_REQUIRE_GPU();
    MediaLayerTexture texture;
    const auto first = solid(4, 2, 10);
    const auto second = solid(4, 2, 200);
    EXPECT_FALSE(texture.show(nullptr));
    auto image = texture.show(first);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (Rect{0, 0, 4, 2}));
    // With the call above, the same bitmap is shown six times for one upload.
    for (int tick = 0; tick < 5; ++tick) {
        texture.show(first);
    }
    EXPECT_EQ(texture.uploadCount(), 1u);

    const auto made = Texture::madeCount();
    image = texture.show(second);
    EXPECT_EQ(texture.uploadCount(), 2u);
    EXPECT_EQ(Texture::madeCount(), made) << "same size: the texture is reused";
    EXPECT_EQ(testing::renderRGBA8(*image, {0, 0, 4, 2})[0], 200);

    const auto beforeResize = Texture::madeCount();
    image = texture.show(solid(3, 3, 90));
    EXPECT_EQ(Texture::madeCount(), beforeResize + 1);
    EXPECT_EQ(image->extent(), (Rect{0, 0, 3, 3}));

    // Rows go top-down: a picture whose top row differs reads the right way up.
    auto rows = std::make_shared<Bitmap>(*solid(2, 2, 0));
    // Byte 0 is the red of the first stored row. It reads back at y = 1 and not at y = 0.
    rows->pixels[0] = 255;
    image = texture.show(rows);
    EXPECT_EQ(testing::pixelAt(testing::renderRGBA8(*image, {0, 0, 2, 2}), 2, 2, 0, 1)[0], 255);
    EXPECT_EQ(testing::pixelAt(testing::renderRGBA8(*image, {0, 0, 2, 2}), 2, 2, 0, 0)[0], 0);
}

}  // namespace
}  // namespace lumetra
