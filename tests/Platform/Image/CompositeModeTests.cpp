#include "Platform/Image/BlendReference.h"
#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Image.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumetra {
namespace {

using BlendReference::RGBA;

// Premultiplied (layer, background) pairs: opaque, translucent, transparent on either side,
// dark and bright values around the 0.25 and 0.5 switches of overlay and soft light.
const std::vector<std::pair<RGBA, RGBA>> pairs = {
    {{0.2f, 0.4f, 0.6f, 1.0f}, {0.9f, 0.5f, 0.1f, 1.0f}},
    {{0.3f, 0.1f, 0.0f, 0.5f}, {0.2f, 0.6f, 0.8f, 1.0f}},
    {{0.0f, 0.0f, 0.0f, 0.0f}, {0.4f, 0.3f, 0.2f, 0.8f}},
    {{0.5f, 0.25f, 0.1f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    {{0.7f, 0.7f, 0.7f, 0.7f}, {0.1f, 0.2f, 0.24f, 0.3f}},
    {{0.05f, 0.95f, 0.5f, 1.0f}, {0.2f, 0.26f, 0.9f, 1.0f}},
    {{0.9f, 0.8f, 0.7f, 0.9f}, {0.9f, 0.8f, 0.7f, 0.9f}},
};

std::vector<float> row(bool layer) {
    std::vector<float> out;
    for (const auto& [s, d] : pairs) {
        const RGBA& c = layer ? s : d;
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

TEST(CompositeModeTest, EveryModeMatchesTheReferenceWithinOneStep) {
    LUMETRA_REQUIRE_GPU();
    int w = int(pairs.size());
    Image layer = testing::floatImage(w, 1, row(true));
    Image background = testing::floatImage(w, 1, row(false));
    for (CompositeMode mode : allCompositeModes) {
        auto pixels =
            testing::renderRGBA8(layer.composited(mode, background), {0, 0, double(w), 1});
        for (int x = 0; x < w; ++x) {
            auto expected = BlendReference::toRGBA8(BlendReference::blend(
                mode, pairs[std::size_t(x)].first, pairs[std::size_t(x)].second));
            auto got = testing::pixelAt(pixels, w, 1, x, 0);
            for (int c = 0; c < 4; ++c) {
                EXPECT_LE(std::abs(got[std::size_t(c)] - expected[std::size_t(c)]), 1)
                    << compositeModeName(mode) << " pair " << x << " channel " << c << ": got "
                    << got[std::size_t(c)] << ", reference " << expected[std::size_t(c)];
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
