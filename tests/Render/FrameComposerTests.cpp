/*
 * Checks that the composer works once per tick and hands the same result to whoever asks again. A
 * tick passes through two caches, one for the image that a callback composes and one for the
 * composite rendered from it, and the recording tap is claimed under the same kind of key. The
 * counters tell a cached answer from new work, and invalidate() must clear the results even within
 * a tick. Tests without a GPU pass a callback that returns null; the others use the fixture's
 * default composer.
 */
#include "Render/FrameComposer.h"

#include "Platform/GPU/Texture.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

constexpr std::string_view program = FrameComposer::programContext;

// Top row red, bottom row blue: shows which way up a picture came out.
Image redOverBlue(const Rect& extent) {
    const int w = int(extent.width), h = int(extent.height);
    std::vector<float> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are filled from the bottom up, so the last one is the top. In a picture taller
            // than two rows the middle ones are blue as well.
            const bool top = y == h - 1;
            rgba.insert(rgba.end(), {top ? 1.f : 0.f, 0, top ? 0.f : 1.f, 1});
        }
    }
    return testing::floatImage(w, h, rgba)
        .transformed(AffineTransform::translation(extent.x, extent.y));
}

TEST(FrameComposerCache, EachTickComposesOnceEvenWhenItHasNoPicture) {
    // The null result stands for a machine without a GPU, so this test runs anywhere.
    FrameComposer composer([] { return nullptr; });
    int composed = 0;
    // Counts its calls, which shows whether the composer asked again or answered from its cache.
    auto none = [&]() -> std::optional<Image> {
        ++composed;
        return std::nullopt;
    };
    EXPECT_FALSE(composer.programImage(7, none));
    EXPECT_FALSE(composer.programImage(7, none));
    EXPECT_EQ(composed, 1) << "none is a cached result";
    EXPECT_FALSE(composer.compositedImage(7, program, std::nullopt));

    composer.programImage(8, none);
    EXPECT_EQ(composed, 2);
    composer.invalidate();
    composer.programImage(8, none);
    EXPECT_EQ(composed, 3) << "invalidation composes again within the tick";
    // One composition for tick 7 and two for tick 8, before and after the invalidation.
    EXPECT_EQ(composer.compositionCount(), 3u);
}

TEST(FrameComposerCache, TheRecordingTapIsClaimedOncePerTickUntilInvalidated) {
    FrameComposer composer([] { return nullptr; });
    EXPECT_TRUE(composer.claimTap(5));
    EXPECT_FALSE(composer.claimTap(5));
    EXPECT_TRUE(composer.isTapClaimed(5));
    // A later tick can be claimed without invalidating; only a second claim on the same tick is
    // refused.
    EXPECT_TRUE(composer.claimTap(6));
    composer.invalidate();
    EXPECT_FALSE(composer.tapKey());
    EXPECT_TRUE(composer.claimTap(6));
}

TEST(FrameComposerCache, WithoutAGPUTheImageIsHandedOutUnchanged) {
    FrameComposer composer([] { return nullptr; });
    const Image image = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 4, 4});
    auto out = composer.compositedImage(1, program, image);
    ASSERT_TRUE(out);
    // Equal nodes mean that the very image came back, not a rendered one that looks the same.
    EXPECT_EQ(out->node(), image.node());
    EXPECT_EQ(composer.compositeCount(), 0u);
}

class FrameComposerGPU : public ::testing::Test {
protected:
    void SetUp() override { LUMETRA_REQUIRE_GPU(); }
    // New for each test, so the composite counts start from zero.
    FrameComposer composer;
};

TEST_F(FrameComposerGPU, ConsumersOfATickShareOneCompositeThatIsUpright) {
    // An origin off zero and unequal sides make a lost offset or swapped axes show up.
    const Rect extent{3, 5, 4, 3};
    const Image source = redOverBlue(extent);
    auto first = composer.compositedImage(10, program, source);
    auto second = composer.compositedImage(10, program, source);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(composer.compositeCount(), 1u);
    EXPECT_EQ(first->extent(), extent);
    EXPECT_EQ(second->extent(), extent);
    // Rendering over the extent puts pixel (0, 0) at the picture's own corner (3, 5), so row 2 is
    // the red top and row 0 the blue bottom.
    const auto pixels = testing::renderRGBA8(*second, extent);
    EXPECT_EQ(testing::pixelAt(pixels, 4, 3, 1, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixelAt(pixels, 4, 3, 1, 0), (std::array<int, 4>{0, 0, 255, 255}));

    composer.compositedImage(11, program, source);
    EXPECT_EQ(composer.compositeCount(), 2u) << "a new tick renders again";
}

TEST_F(FrameComposerGPU, PicturesWithoutAreaOrWithoutBoundsAreHandedOutUnchanged) {
    // Without a crop a constant colour has no bounds, so no texture size could be derived from it;
    // the crop below has a width of zero.
    const Image infinite = Image::constantColor({1, 1, 1, 1});
    const Image empty = infinite.cropped({0, 0, 0, 4});
    EXPECT_EQ(composer.compositedImage(1, program, infinite)->node(), infinite.node());
    EXPECT_EQ(composer.compositedImage(1, program, empty)->node(), empty.node());
    EXPECT_EQ(composer.compositeCount(), 0u);
}

TEST_F(FrameComposerGPU, TexturesAreMadeForTheFirstSizeAndAgainOnlyWhenItChanges) {
    const Image large = redOverBlue({0, 0, 8, 6});
    const Image small = redOverBlue({0, 0, 4, 2});
    composer.compositedImage(1, program, large);
    // The count is static and includes textures made elsewhere, so it is read after the first
    // composite and only compared with later readings.
    const auto made = Texture::madeCount();
    composer.compositedImage(2, program, large);
    composer.compositedImage(3, program, large);
    EXPECT_EQ(Texture::madeCount(), made) << "steady ticks make no texture";
    auto out = composer.compositedImage(4, program, small);
    EXPECT_GT(Texture::madeCount(), made);
    EXPECT_EQ(out->extent(), (Rect{0, 0, 4, 2}));
    const auto pixels = testing::renderRGBA8(*out, {0, 0, 4, 2});
    // In a picture two rows high, row 1 is the top. Red here shows that the smaller composite
    // holds the new picture.
    EXPECT_EQ(testing::pixelAt(pixels, 4, 2, 0, 1)[0], 255);
}

TEST_F(FrameComposerGPU, InvalidationRendersAgainWithinTheTick) {
    const Image source = redOverBlue({0, 0, 4, 4});
    composer.compositedImage(1, program, source);
    composer.invalidate();
    composer.compositedImage(1, program, source);
    EXPECT_EQ(composer.compositeCount(), 2u);
}

}  // namespace
}  // namespace lumetra
