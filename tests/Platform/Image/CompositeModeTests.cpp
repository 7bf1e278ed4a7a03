#include "Platform/Image/BlendReference.h"
#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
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

namespace lumetra {
namespace {

// Three layers over a background, composited in sequence, as the pipeline composites its
// visualizers: once as one fused pass, once with crops that force a pass per composite.
TEST(CompositeModeTest, ChainsMatchTheReferenceWhetherFusedOrNot) {
    LUMETRA_REQUIRE_GPU();
    const CompositeMode modes[] = {CompositeMode::screen, CompositeMode::softLight,
                                   CompositeMode::difference};
    int w = int(pairs.size());
    std::vector<Image> layers;
    for (int k = 0; k < 3; ++k) {
        std::vector<float> values;
        for (std::size_t x = 0; x < pairs.size(); ++x) {
            const RGBA& c = pairs[(x + std::size_t(k)) % pairs.size()].first;
            values.insert(values.end(), {c.r, c.g, c.b, c.a});
        }
        layers.push_back(testing::floatImage(w, 1, values));
    }
    Image background = testing::floatImage(w, 1, row(false));
    for (bool fused : {true, false}) {
        Image picture = background;
        for (int k = 0; k < 3; ++k) {
            picture =
                layers[std::size_t(k)].composited(modes[k], picture).cropped({0, 0, double(w), 1});
            if (!fused) {
                // A move there and back: the same picture, but a pass of its own.
                picture = picture.transformed(AffineTransform::translation(1, 0))
                              .transformed(AffineTransform::translation(-1, 0));
            }
        }
        int rendered = w;
        auto passes = testing::imageRenderer().statistics().passes;
        auto pixels = testing::renderRGBA8(picture, {0, 0, double(rendered), 1});
        EXPECT_EQ(testing::imageRenderer().statistics().passes - passes, fused ? 1u : 4u);
        for (int x = 0; x < w; ++x) {
            RGBA expected = pairs[std::size_t(x)].second;
            for (int k = 0; k < 3; ++k) {
                expected = BlendReference::blend(
                    modes[k], pairs[(std::size_t(x) + std::size_t(k)) % pairs.size()].first,
                    expected);
            }
            auto reference = BlendReference::toRGBA8(expected);
            auto got = testing::pixelAt(pixels, rendered, 1, x, 0);
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_LE(std::abs(got[c] - reference[c]), 1)
                    << (fused ? "fused" : "unfused") << " pixel " << x << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// Layers each drawn in (sourceIn) a mask of their own, composited in sequence as a composition
// draws its person-mask slots: the layer and its mask become two fetches of the chain's pass,
// and the masks that no longer fit make a pass of their own, with the same picture.
TEST(CompositeModeTest, MaskedLayersMatchTheReferenceInTheChainsPass) {
    LUMETRA_REQUIRE_GPU();
    const CompositeMode modes[] = {CompositeMode::screen,     CompositeMode::softLight,
                                   CompositeMode::difference, CompositeMode::sourceOver,
                                   CompositeMode::multiply,   CompositeMode::addition};
    const int w = int(pairs.size());
    const auto shifted = [&](std::size_t k, bool layer) {
        std::vector<float> values;
        for (std::size_t x = 0; x < pairs.size(); ++x) {
            const auto& pair = pairs[(x + k) % pairs.size()];
            const RGBA& c = layer ? pair.first : pair.second;
            values.insert(values.end(), {c.r, c.g, c.b, c.a});
        }
        return values;
    };
    const Rect line{0, 0, double(w), 1};
    Image background = testing::floatImage(w, 1, row(false));
    // Three masked layers fit one pass (seven fetches); six do not (thirteen).
    for (const auto& [count, passes] :
         {std::pair{std::size_t(3), 1u}, std::pair{std::size_t(6), 2u}}) {
        Image picture = background;
        for (std::size_t k = 0; k < count; ++k) {
            const Image layer = testing::floatImage(w, 1, shifted(k, true));
            const Image mask = testing::floatImage(w, 1, shifted(k + 2, false)).cropped(line);
            picture = layer.composited(CompositeMode::sourceIn, mask)
                          .cropped(line)
                          .composited(modes[k], picture);
        }
        const auto before = testing::imageRenderer().statistics().passes;
        const auto pixels = testing::renderRGBA8(picture, line);
        EXPECT_EQ(testing::imageRenderer().statistics().passes - before, passes)
            << count << " masked layers";
        for (int x = 0; x < w; ++x) {
            RGBA expected = pairs[std::size_t(x)].second;
            for (std::size_t k = 0; k < count; ++k) {
                const auto& layer = pairs[(std::size_t(x) + k) % pairs.size()].first;
                const auto& mask = pairs[(std::size_t(x) + k + 2) % pairs.size()].second;
                expected = BlendReference::blend(
                    modes[k], BlendReference::blend(CompositeMode::sourceIn, layer, mask),
                    expected);
            }
            const auto reference = BlendReference::toRGBA8(expected);
            const auto got = testing::pixelAt(pixels, w, 1, x, 0);
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_LE(std::abs(got[c] - reference[c]), 1)
                    << count << " masked layers, pixel " << x << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
