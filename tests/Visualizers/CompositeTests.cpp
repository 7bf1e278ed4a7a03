/*
 * Checks the names of the blends and the pixels that composite() produces, measured against
 * BlendReference. The layer and the picture are lists of RGBA values: flatten feeds them to the
 * image under test, and the same lists go to the reference, so both sides start from equal
 * numbers. Results are read back as bytes and compared channel by channel in expectWithinOneStep.
 */
#include "Platform/Image/BlendReference.h"
#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/VisualizerBlend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace lumetra {
namespace {

using BlendReference::RGBA;

// The loops over blends below take them from this list, so a blend left out of it would go
// unchecked.
constexpr VisualizerBlend allBlends[] = {
    VisualizerBlend::sourceOver, VisualizerBlend::additive, VisualizerBlend::screen,
    VisualizerBlend::multiply,   VisualizerBlend::overlay,  VisualizerBlend::softLight,
    VisualizerBlend::difference, VisualizerBlend::lighten,
};

// A 4 × 2 layer and picture, premultiplied: opaque and translucent layers, a transparent layer
// pixel, a transparent picture pixel, and values on both sides of the overlay and soft-light
// switches.
const std::vector<RGBA> layerPixels = {
    {0.2f, 0.4f, 0.6f, 1.0f},
    {0.3f, 0.1f, 0.0f, 0.5f},
    {0, 0, 0, 0},
    {0.5f, 0.25f, 0.1f, 0.6f},
    {0.7f, 0.7f, 0.7f, 0.7f},
    {0.05f, 0.95f, 0.5f, 1.0f},
    {0.9f, 0.8f, 0.7f, 0.9f},
    {1, 1, 1, 1},
};
// Paired with layerPixels by index. Entry 2 lies under the transparent layer pixel, entry 3 is the
// transparent one under a layer of alpha 0.6, and entry 6 equals its layer pixel. Colours are
// premultiplied: entry 4 has red 0.1 / 0.3 = 0.33 and green 0.2 / 0.3 = 0.67, on either side of
// one half.
const std::vector<RGBA> picturePixels = {
    {0.9f, 0.5f, 0.1f, 1.0f},  {0.2f, 0.6f, 0.8f, 1.0f},
    {0.4f, 0.3f, 0.2f, 0.8f},  {0, 0, 0, 0},
    {0.1f, 0.2f, 0.24f, 0.3f}, {0.2f, 0.26f, 0.9f, 1.0f},
    {0.9f, 0.8f, 0.7f, 0.9f},  {0.5f, 0.5f, 0.5f, 1.0f},
};
// width * height must equal the length of both lists, as the tests index them by pixel number.
constexpr int width = 4;
constexpr int height = 2;

std::vector<float> flatten(const std::vector<RGBA>& pixels) {
    std::vector<float> out;
    for (const auto& c : pixels) {
        // Four floats a pixel, in the order r, g, b, a: the 8 pixels above become 32 values.
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

void expectWithinOneStep(const std::array<int, 4>& got, const std::array<int, 4>& expected,
                         const std::string& what) {
    for (std::size_t c = 0; c < 4; ++c) {
        // One step of 255 leaves room for the rounding of float results to bytes.
        EXPECT_LE(std::abs(got[c] - expected[c]), 1)
            << what << " channel " << c << ": got " << got[c] << ", reference " << expected[c];
    }
}

TEST(VisualizerBlend, NamesAreTheCaseNamesExactly) {
    for (auto blend : allBlends) {
        // The round trip also shows that no two blends share a name, since the second would come
        // back as the first.
        EXPECT_EQ(visualizerBlendFromName(visualizerBlendName(blend)), blend);
    }
    EXPECT_EQ(visualizerBlendName(VisualizerBlend::softLight), "softLight");
    // Each blend is the compositing mode of the same name; only additive's is "addition".
    for (auto blend : allBlends) {
        const auto expected = blend == VisualizerBlend::additive ? std::string_view("addition")
                                                                 : visualizerBlendName(blend);
        EXPECT_EQ(compositeModeName(compositeMode(blend)), expected);
    }
    // The lookup is exact in case and spaces. "addition" names a compositing mode, not a blend,
    // and so must not be found either.
    for (auto name : {"Screen", "addition", "minimum", "", "sourceOver "}) {
        EXPECT_EQ(visualizerBlendFromName(name), std::nullopt) << name;
    }
}

TEST(Composite, EveryBlendMatchesTheReferenceWithinOneStep) {
    LUMETRA_REQUIRE_GPU();
    const Image layer = testing::floatImage(width, height, flatten(layerPixels));
    const Image picture = testing::floatImage(width, height, flatten(picturePixels));
    const Rect extent{0, 0, width, height};
    for (auto blend : allBlends) {
        const Image result = composite(layer, picture, blend, extent);
        EXPECT_EQ(result.extent(), extent);
        const auto pixels = testing::renderRGBA8(result, extent);
        for (int i = 0; i < width * height; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // The reference goes through compositeMode as well, so a wrong mapping would not show
            // here; the name test above covers that.
            const auto expected = BlendReference::toRGBA8(BlendReference::blend(
                compositeMode(blend), layerPixels[index], picturePixels[index]));
            // Pixel i lies at column i % 4 and row i / 4: i = 5 is (1, 1).
            expectWithinOneStep(
                testing::pixelAt(pixels, width, height, i % width, i / width), expected,
                std::string(visualizerBlendName(blend)) + " pixel " + std::to_string(i));
        }
    }
}

TEST(Composite, LargerLayerIsCroppedToTheProgramExtent) {
    LUMETRA_REQUIRE_GPU();
    // A 6 × 4 layer, one pixel beyond the picture on every side.
    std::vector<RGBA> big(6 * 4, RGBA{0.25f, 0.5f, 0.125f, 0.5f});
    // After the shift the layer covers x from -1 to 5 and y from -1 to 3. It has a single colour,
    // so big[0] stands for whichever of its pixels falls on the picture.
    const Image layer =
        testing::floatImage(6, 4, flatten(big)).transformed(AffineTransform::translation(-1, -1));
    const Image picture = testing::floatImage(width, height, flatten(picturePixels));
    const Rect extent{0, 0, width, height};

    // Additive would show an uncropped layer: beyond the picture there is nothing to add to, and
    // the layer's own colour would remain.
    const Image result = composite(layer, picture, VisualizerBlend::additive, extent);
    EXPECT_EQ(result.extent(), extent);
    // Read a wider area: nothing outside the extent is drawn.
    const Rect around{-1, -1, width + 2, height + 2};
    // The readback is 6 × 4 and starts at (-1, -1), hence the + 1 in the lookup. Of its 24 pixels
    // 8 lie inside the extent and 16 must be empty.
    const auto pixels = testing::renderRGBA8(result, around);
    for (int y = -1; y <= height; ++y) {
        for (int x = -1; x <= width; ++x) {
            const auto got = testing::pixelAt(pixels, width + 2, height + 2, x + 1, y + 1);
            const bool inside = x >= 0 && x < width && y >= 0 && y < height;
            const auto expected = inside
                                      ? BlendReference::toRGBA8(BlendReference::blend(
                                            CompositeMode::addition, big[0],
                                            picturePixels[static_cast<std::size_t>(y * width + x)]))
                                      : std::array<int, 4>{0, 0, 0, 0};
            expectWithinOneStep(got, expected,
                                "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

}  // namespace
}  // namespace lumetra
