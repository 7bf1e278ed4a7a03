/*
 * Checks how EffectStage::blend mixes the frame before an effect with the frame after it. At the
 * ends of the range the result is one of the two inputs, which node identity shows without
 * rendering. In between, the rendered pixels are compared with the reference blend on the CPU. The
 * person mask is never mixed: it is chosen whole from one of the frames.
 */
#include "Effects/EffectStage.h"
#include "Platform/Image/BlendReference.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace lumetra {
namespace {

using BlendReference::RGBA;

// Image values compare by identity: the blend hands back the very image it was given.
bool same(const Image& a, const Image& b) {
    return a.node() == b.node();
}
bool same(const std::optional<Image>& a, const std::optional<Image>& b) {
    // Two empty values are the same and an empty one differs from a full one; the middle test
    // keeps the dereference to the case where both hold an image.
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

std::vector<float> flatten(const std::vector<RGBA>& pixels) {
    std::vector<float> out;
    for (const auto& c : pixels) {
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

class EffectStageTest : public ::testing::Test {
protected:
    // Generators need no GPU until rendered, so the choice tests run anywhere.
    EffectFrame before{Image::constantColor({0.1f, 0.2f, 0.3f, 1}).cropped({0, 0, 4, 2}),
                       Image::constantColor(Color::white()).cropped({0, 0, 4, 2})};
    // The four images are separate nodes, so identity tells which frame a result was taken from.
    EffectFrame after{Image::constantColor({0.9f, 0.1f, 0.1f, 1}).cropped({0, 0, 8, 8}),
                      Image::constantColor(Color::black()).cropped({0, 0, 4, 2})};
};

TEST_F(EffectStageTest, FullOrUnusableAmountsGiveTheEffectsFrameAndNoneGivesTheFrameBefore) {
    const double inf = std::numeric_limits<double>::infinity();
    // Minus infinity gives the effect's frame although it lies below zero: an amount that is not
    // finite counts as full, while a finite negative one counts as none.
    for (double amount : {1.0, 1.5, inf, -inf, std::nan("")}) {
        const EffectFrame result = EffectStage::blend(before, after, amount);
        EXPECT_TRUE(same(result.image, after.image)) << amount;
        EXPECT_TRUE(same(result.personMask, after.personMask)) << amount;
    }
    for (double amount : {0.0, -0.5}) {
        const EffectFrame result = EffectStage::blend(before, after, amount);
        EXPECT_TRUE(same(result.image, before.image)) << amount;
        EXPECT_TRUE(same(result.personMask, before.personMask)) << amount;
    }
}

TEST_F(EffectStageTest, PartialAmountKeepsTheEffectsMaskElseTheOneFromBefore) {
    EXPECT_TRUE(same(EffectStage::blend(before, after, 0.5).personMask, after.personMask));
    // The optional can be emptied on this copy without touching the fixture's frame.
    EffectFrame unmasked = after;
    unmasked.personMask.reset();
    EXPECT_TRUE(same(EffectStage::blend(before, unmasked, 0.5).personMask, before.personMask));
    EffectFrame neither = before;
    neither.personMask.reset();
    EXPECT_FALSE(EffectStage::blend(neither, unmasked, 0.5).personMask);
}

TEST(EffectStage, PartialAmountMatchesTheReferenceAndKeepsTheExtentFromBefore) {
    LUMETRA_REQUIRE_GPU();
    const std::vector<RGBA> beforePixels = {
        {0.9f, 0.5f, 0.1f, 1.0f},
        {0.2f, 0.6f, 0.8f, 1.0f},
        {0.4f, 0.3f, 0.2f, 0.8f},
        {0, 0, 0, 0},
    };
    // The effect's picture is larger than the frame before it (a zoom, a blur).
    std::vector<RGBA> afterPixels(4 * 3, RGBA{0.6f, 0.3f, 0.0f, 0.75f});
    // The colours are premultiplied, so no component exceeds its alpha. The four compared pixels
    // cover partly transparent, opaque and empty ones; the other rows fall outside the 4 × 1
    // extent kept from before.
    afterPixels[1] = {0.1f, 0.9f, 0.4f, 1.0f};
    afterPixels[3] = {0, 0, 0, 0};
    const EffectFrame before{testing::floatImage(4, 1, flatten(beforePixels)), std::nullopt};
    const EffectFrame after{testing::floatImage(4, 3, flatten(afterPixels)), std::nullopt};

    for (double amount : {0.25, 0.5, 0.9}) {
        const EffectFrame result = EffectStage::blend(before, after, amount);
        ASSERT_EQ(result.image.extent(), before.image.extent());
        const auto pixels = testing::renderRGBA8(result.image, {0, 0, 4, 1});
        for (int x = 0; x < 4; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const float a = static_cast<float>(amount);
            // Alpha scaled on straight colour, premultiplied again: every component × amount.
            const RGBA faded{afterPixels[i].r * a, afterPixels[i].g * a, afterPixels[i].b * a,
                             afterPixels[i].a * a};
            // At amount 0.5 the first pixel fades to (0.3, 0.15, 0, 0.375), and the earlier pixel
            // shows through by 1 - 0.375 = 0.625. Red becomes 0.3 + 0.9 × 0.625 = 0.8625, which is
            // 220 as a byte.
            const auto expected = BlendReference::toRGBA8(
                BlendReference::blend(CompositeMode::sourceOver, faded, beforePixels[i]));
            const auto got = testing::pixelAt(pixels, 4, 1, x, 0);
            for (std::size_t c = 0; c < 4; ++c) {
                // One step of tolerance allows for different rounding to bytes on the GPU and in
                // the reference.
                EXPECT_LE(std::abs(got[c] - expected[c]), 1)
                    << "amount " << amount << " pixel " << x << " channel " << c << ": got "
                    << got[c] << ", reference " << expected[c];
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
