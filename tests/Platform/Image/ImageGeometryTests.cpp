#include "Platform/GPU/Texture.h"
#include "Platform/Image/Image.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Pixel = std::array<int, 4>;

// A 4 × 2 image whose four corner pixels are red, green, blue and white (bottom-left,
// bottom-right, top-left, top-right); the rest is grey.
Image cornerImage() {
    std::vector<float> p(4 * 2 * 4, 0.5f);
    auto set = [&](int x, int y, std::array<float, 4> c) {
        std::copy(c.begin(), c.end(), p.begin() + (y * 4 + x) * 4);
    };
    set(0, 0, {1, 0, 0, 1});
    set(3, 0, {0, 1, 0, 1});
    set(0, 1, {0, 0, 1, 1});
    set(3, 1, {1, 1, 1, 1});
    return testing::floatImage(4, 2, p);
}

const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255}, clear{0, 0, 0, 0};

TEST(ImageGeometryTest, RotatedTranslatedAndCroppedCornersLandInBottomLeftCoordinates) {
    LUMETRA_REQUIRE_GPU();
    // A quarter turn counter-clockwise maps (x, y) to (−y, x): the 4 × 2 image stands upright
    // over x in [−2, 0]; moved right by 2 it covers (0, 0, 2, 4).
    Image turned = cornerImage().transformed(
        AffineTransform::rotation(M_PI / 2).then(AffineTransform::translation(2, 0)));
    Rect e = turned.extent();
    EXPECT_NEAR(e.x, 0, 1e-9);
    EXPECT_NEAR(e.y, 0, 1e-9);
    EXPECT_NEAR(e.width, 2, 1e-9);
    EXPECT_NEAR(e.height, 4, 1e-9);

    auto pixels = testing::renderRGBA8(turned, {0, 0, 2, 4});
    EXPECT_EQ(testing::pixelAt(pixels, 2, 4, 1, 0), red);
    EXPECT_EQ(testing::pixelAt(pixels, 2, 4, 1, 3), green);
    EXPECT_EQ(testing::pixelAt(pixels, 2, 4, 0, 0), blue);
    EXPECT_EQ(testing::pixelAt(pixels, 2, 4, 0, 3), white);

    // Cropping away the top row leaves it transparent, and so is everything outside.
    Image cropped = turned.cropped({0, 0, 2, 3});
    EXPECT_EQ(cropped.extent(), (Rect{0, 0, 2, 3}));
    auto c =
        testing::renderRGBA8(cropped.transformed(AffineTransform::translation(1, 1)), {0, 0, 4, 5});
    EXPECT_EQ(testing::pixelAt(c, 4, 5, 2, 1), red);
    EXPECT_EQ(testing::pixelAt(c, 4, 5, 1, 1), blue);
    EXPECT_EQ(testing::pixelAt(c, 4, 5, 2, 4), clear);
    EXPECT_EQ(testing::pixelAt(c, 4, 5, 0, 0), clear);
    EXPECT_EQ(testing::pixelAt(c, 4, 5, 3, 2), clear);
}

TEST(ImageGeometryTest, ScaleAndTranslationMoveTheExtentAndThePixels) {
    LUMETRA_REQUIRE_GPU();
    Image moved = cornerImage()
                      .transformed(AffineTransform::scale(-1, 1))
                      .transformed(AffineTransform::translation(10, 3));
    EXPECT_EQ(moved.extent(), (Rect{6, 3, 4, 2}));
    // Mirrored: red (bottom-left before) is now the bottom-right pixel.
    auto pixels = testing::renderRGBA8(moved, {6, 3, 4, 2});
    EXPECT_EQ(testing::pixelAt(pixels, 4, 2, 3, 0), red);
    EXPECT_EQ(testing::pixelAt(pixels, 4, 2, 0, 0), green);
    EXPECT_EQ(testing::pixelAt(pixels, 4, 2, 0, 1), white);
}

TEST(ImageGeometryTest, TopDownFramesComeOutTheRightWayUp) {
    LUMETRA_REQUIRE_GPU();
    // Rows top-down: red over blue.
    std::vector<std::uint8_t> frame = {255, 0, 0,   255, 255, 0, 0,   255,
                                       0,   0, 255, 255, 0,   0, 255, 255};
    std::shared_ptr<Texture> rows = Texture::make(2, 2, TextureFormat::rgba8);
    rows->uploadRGBA8(frame);
    std::shared_ptr<Texture> flipped = Texture::make(2, 2, TextureFormat::rgba8);
    flipped->uploadRGBA8TopDown(frame);
    for (const Image& image : {Image::fromTopDownTexture(rows), Image::fromTexture(flipped)}) {
        EXPECT_EQ(image.extent(), (Rect{0, 0, 2, 2}));
        auto p = testing::renderRGBA8(image, {0, 0, 2, 2});
        EXPECT_EQ(p, frame);
        EXPECT_EQ(testing::pixelAt(p, 2, 2, 0, 1), red);
        EXPECT_EQ(testing::pixelAt(p, 2, 2, 1, 0), blue);
    }
}

TEST(ImageGeometryTest, ClampToExtentRepeatsTheEdgePixelsOutward) {
    LUMETRA_REQUIRE_GPU();
    Image clamped = cornerImage().clampedToExtent();
    EXPECT_TRUE(clamped.extent().isInfinite());
    auto pixels = testing::renderRGBA8(clamped.cropped({-2, -2, 8, 6}), {-2, -2, 8, 6});
    EXPECT_EQ(testing::pixelAt(pixels, 8, 6, 0, 0), red);    // below and left of (0, 0)
    EXPECT_EQ(testing::pixelAt(pixels, 8, 6, 7, 0), green);  // below and right
    EXPECT_EQ(testing::pixelAt(pixels, 8, 6, 0, 5), blue);
    EXPECT_EQ(testing::pixelAt(pixels, 8, 6, 7, 5), white);
    // A clamp of a transformed image clamps in the image's own space.
    Image turnedClamped = cornerImage()
                              .transformed(AffineTransform::rotation(M_PI / 2).then(
                                  AffineTransform::translation(2, 0)))
                              .clampedToExtent();
    auto t = testing::renderRGBA8(turnedClamped, {-3, -3, 8, 10});
    EXPECT_EQ(testing::pixelAt(t, 8, 10, 7, 0), red);    // right of and below (1, 0)
    EXPECT_EQ(testing::pixelAt(t, 8, 10, 0, 9), white);  // left of and above (0, 3)
}

TEST(ImageGeometryTest, AShrinkTooLargeForAnIntermediateDrawsNothingAndKeepsRendering) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    // The blur must be rendered before the shrink: over a million pixels per side.
    Image tiny = Image::randomNoise()
                     .gaussianBlurred(1)
                     .transformed(AffineTransform::scale(1e-5, 1e-5))
                     .cropped({0, 0, 4, 4});
    EXPECT_EQ(testing::pixelAt(testing::renderRGBA8(tiny, {0, 0, 4, 4}), 4, 4, 0, 0), clear);
    EXPECT_EQ(log.count(LogCategory::render, "intermediate of"), 1u);
    EXPECT_EQ(testing::pixelAt(testing::renderRGBA8(cornerImage(), {0, 0, 4, 2}), 4, 2, 0, 0), red);
}

TEST(ImageGeometryTest, SamplesOutsideTheExtentAreTransparent) {
    LUMETRA_REQUIRE_GPU();
    auto pixels = testing::renderRGBA8(cornerImage(), {-1, -1, 6, 4});
    EXPECT_EQ(testing::pixelAt(pixels, 6, 4, 0, 0), clear);
    EXPECT_EQ(testing::pixelAt(pixels, 6, 4, 1, 1), red);
    EXPECT_EQ(testing::pixelAt(pixels, 6, 4, 5, 3), clear);
    EXPECT_TRUE(Image().isEmpty());
    EXPECT_TRUE(cornerImage().cropped({10, 10, 2, 2}).isEmpty());
}

TEST(ImageGeometryTest, FiveFractionalCropsEachRotatedStillRender) {
    LUMETRA_REQUIRE_GPU();
    // Each crop with fractional edges adds a clip to the fetch that reads the texture; the fifth
    // is more than one fetch holds.
    Image image = testing::floatImage(10, 10, std::vector<float>(10 * 10 * 4, 1.0f));
    AffineTransform aboutCentre = AffineTransform::translation(-5, -5)
                                      .then(AffineTransform::rotation(0.3))
                                      .then(AffineTransform::translation(5, 5));
    for (int i = 0; i < 5; ++i) {
        double inset = 0.5 + 0.3 * i;
        image =
            image.cropped({inset, inset, 10 - 2 * inset, 10 - 2 * inset}).transformed(aboutCentre);
    }
    auto pixels = testing::renderRGBA8(image, {0, 0, 10, 10});
    EXPECT_EQ(testing::pixelAt(pixels, 10, 10, 5, 5), white);
    EXPECT_EQ(testing::pixelAt(pixels, 10, 10, 4, 4), white);
    EXPECT_EQ(testing::pixelAt(pixels, 10, 10, 0, 0), clear);
    EXPECT_EQ(testing::pixelAt(pixels, 10, 10, 9, 9), clear);
}

}  // namespace
}  // namespace lumetra
