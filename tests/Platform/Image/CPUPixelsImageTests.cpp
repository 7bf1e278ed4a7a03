#include "Platform/GPU/Texture.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumetra {
namespace {

// A 3 × 2 opaque picture, rows top-down, every pixel different, with a padded stride.
struct Picture {
    static constexpr int width = 3, height = 2, stride = 4 * 4;
    std::shared_ptr<std::vector<std::uint8_t>> bytes =
        std::make_shared<std::vector<std::uint8_t>>(stride * height, 0xEE);

    explicit Picture(int seed = 0) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto* p = bytes->data() + y * stride + x * 4;
                p[0] = std::uint8_t(10 + 40 * x + seed);
                p[1] = std::uint8_t(200 - 90 * y);
                p[2] = std::uint8_t(30 + 20 * x + 60 * y);
                p[3] = 255;
            }
        }
    }
    PackedPixels pixels(PixelFormat format = PixelFormat::rgba) const {
        return {bytes->data(), width, height, stride, format};
    }
    // The rows as RGBA without the padding, as a top-down read-back gives them.
    std::vector<std::uint8_t> rgba(bool swapped = false) const {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto* p = bytes->data() + y * stride + x * 4;
                out.insert(out.end(), {swapped ? p[2] : p[0], p[1], swapped ? p[0] : p[2], p[3]});
            }
        }
        return out;
    }
};

const Rect whole{0, 0, Picture::width, Picture::height};

TEST(CPUPixelsImage, PixelsInAreTheSamePixelsOutInEitherByteOrder) {
    LUMETRA_REQUIRE_GPU();
    const Picture picture;
    const Image rgba = Image::fromCPUPixels(picture.pixels(), picture.bytes);
    ASSERT_NE(rgba.cpuPixels(), nullptr);
    EXPECT_EQ(rgba.cpuPixels()->pixels.data, picture.bytes->data()) << "no copy";
    EXPECT_EQ(testing::renderRGBA8(rgba, whole), picture.rgba());
    // BGRA bytes read as RGBA pixels with red and blue swapped back.
    const Image bgra = Image::fromCPUPixels(picture.pixels(PixelFormat::bgra), picture.bytes);
    EXPECT_EQ(testing::renderRGBA8(bgra, whole), picture.rgba(true));
    // Derived images read the same upload: bottom-left is the last row's first pixel.
    const auto moved = testing::renderRGBA8(rgba.transformed(AffineTransform::translation(1, 0)),
                                            Rect{0, 0, 4, 2});
    EXPECT_EQ(testing::pixelAt(moved, 4, 2, 1, 0), (std::array<int, 4>{10, 110, 90, 255}));
    EXPECT_EQ(testing::pixelAt(moved, 4, 2, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(CPUPixelsImage, AnImageIsUploadedOnceWhenFirstDrawnIntoATextureThePoolReuses) {
    LUMETRA_REQUIRE_GPU();
    ImageRenderer& renderer = testing::imageRenderer();
    auto& pool = testing::gpuDevice().texturePool();
    const auto uploads = renderer.statistics().uploads;
    {
        const Picture picture;
        const Image image = Image::fromCPUPixels(picture.pixels(), picture.bytes);
        EXPECT_EQ(renderer.statistics().uploads, uploads) << "nothing before a render";
        for (int draw = 0; draw < 3; ++draw) {
            EXPECT_EQ(testing::renderRGBA8(image, whole), picture.rgba());
        }
        EXPECT_EQ(renderer.statistics().uploads, uploads + 1);
    }
    // Frame after frame of the same size: each its own upload into a texture given back with
    // the frame before it, so the steady state makes none.
    std::uint64_t made = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const Picture picture(frame);
        const Image image = Image::fromCPUPixels(picture.pixels(), picture.bytes);
        EXPECT_EQ(testing::renderRGBA8(image, whole), picture.rgba()) << frame;
        if (frame == 1) {
            made = pool.statistics().made;
        }
    }
    EXPECT_EQ(pool.statistics().made, made);
    EXPECT_EQ(renderer.statistics().uploads, uploads + 5);
}

TEST(CPUPixelsImage, PixelsThatCannotBeDrawnGiveTheEmptyImage) {
    const Picture picture;
    auto pixels = picture.pixels();
    EXPECT_TRUE(Image::fromCPUPixels(pixels, nullptr).isEmpty()) << "nothing keeps them";
    for (auto broken : {PackedPixels{nullptr, 3, 2, 16}, PackedPixels{pixels.data, 0, 2, 16},
                        PackedPixels{pixels.data, 3, 2, 8}, PackedPixels{pixels.data, 3, 2, 14}}) {
        EXPECT_TRUE(Image::fromCPUPixels(broken, picture.bytes).isEmpty());
    }
}

}  // namespace
}  // namespace lumetra
