/*
 * Composites small images on the GPU and compares every pixel with a CPU reference blend of the
 * same colours. A shared table of premultiplied pairs supplies layers and backgrounds, and later
 * cases shift through it so that stacked layers meet different colours. The cases grow from one
 * composite to chains, masked layers and layers that cover parts of the picture. From the chains
 * on, the renderer's running counters are read before and after a draw, so that the way the work
 * was split into passes is checked along with the picture.
 */
#include "Platform/Image/BlendReference.h"
#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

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

// Lays one side of the pairs out as a single row, so pixel x of the layer always meets pixel x of
// the background from the same pair.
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
    // One render per mode covers all the pairs at once, since the image is as wide as the table is
    // long.
    for (CompositeMode mode : allCompositeModes) {
        auto pixels =
            testing::renderRGBA8(layer.composited(mode, background), {0, 0, double(w), 1});
        for (int x = 0; x < w; ++x) {
            auto expected = BlendReference::toRGBA8(BlendReference::blend(
                mode, pairs[std::size_t(x)].first, pairs[std::size_t(x)].second));
            auto got = testing::pixelAt(pixels, w, 1, x, 0);
            for (int c = 0; c < 4; ++c) {
                // One step of 255 is allowed, because the two sides may round a value near a half
                // differently.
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
            // Layer k is shifted by k pairs and wraps around: at pixel 6 the three layers use
            // pairs 6, 0 and 1.
            const RGBA& c = pairs[(x + std::size_t(k)) % pairs.size()].first;
            values.insert(values.end(), {c.r, c.g, c.b, c.a});
        }
        layers.push_back(testing::floatImage(w, 1, values));
    }
    Image background = testing::floatImage(w, 1, row(false));
    for (bool fused : {true, false}) {
        Image picture = background;
        for (int k = 0; k < 3; ++k) {
            // The picture so far is the background of the next layer, so the layers stack from the
            // bottom up in the order of modes.
            picture =
                layers[std::size_t(k)].composited(modes[k], picture).cropped({0, 0, double(w), 1});
            if (!fused) {
                // A move there and back: the same picture, but a pass of its own.
                picture = picture.transformed(AffineTransform::translation(1, 0))
                              .transformed(AffineTransform::translation(-1, 0));
            }
        }
        int rendered = w;
        // The renderer is shared and its counter keeps running, so only the difference across this
        // draw counts. Building the picture above is not part of it.
        auto passes = testing::imageRenderer().statistics().passes;
        auto pixels = testing::renderRGBA8(picture, {0, 0, double(rendered), 1});
        // The count proves that the two rounds really take different routes. Were the moves folded
        // away, the second round would be fused as well and would test nothing new.
        EXPECT_EQ(testing::imageRenderer().statistics().passes - passes, fused ? 1u : 4u);
        for (int x = 0; x < w; ++x) {
            // The reference repeats the stacking order and keeps float values between blends. It
            // rounds once at the end, so the tolerance of one step covers the whole chain.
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
    // Wraps around the table like the chain above, but can take either side of the pairs: layers
    // come from the first and masks from the second.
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
            // sourceIn scales the premultiplied layer by the mask's alpha, and the mask's colour
            // plays no part. At pixel 0 the first layer {0.2, 0.4, 0.6, 1} meets a mask of alpha
            // 0.8 and becomes {0.16, 0.32, 0.48, 0.8}. At pixel 1 the mask's alpha is 0, so that
            // layer vanishes there.
            picture = layer.composited(CompositeMode::sourceIn, mask)
                          .cropped(line)
                          .composited(modes[k], picture);
        }
        const auto before = testing::imageRenderer().statistics().passes;
        const auto pixels = testing::renderRGBA8(picture, line);
        // Exact counts, so a change in how many fetches fit one pass shows here even when the
        // picture stays right.
        EXPECT_EQ(testing::imageRenderer().statistics().passes - before, passes)
            << count << " masked layers";
        for (int x = 0; x < w; ++x) {
            RGBA expected = pairs[std::size_t(x)].second;
            for (std::size_t k = 0; k < count; ++k) {
                const auto& layer = pairs[(std::size_t(x) + k) % pairs.size()].first;
                const auto& mask = pairs[(std::size_t(x) + k + 2) % pairs.size()].second;
                // The mask is applied to the layer first and the result is blended over the
                // picture, the same nesting as in the image built above.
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

namespace lumetra {
namespace {

// Layers over parts of the picture, as a composition's slots are: the chain's pass is drawn in
// rectangles, each with the layers found there, and the picture is the reference's wherever
// the cut falls; a layer whose mode clears the background where the layer is clear (minimum)
// is drawn everywhere. Both targets: the read-back one drawn upside down and a float texture;
// and a part of the picture.
TEST(CompositeModeTest, LayersOverPartsMatchTheReferenceDrawnByRectangles) {
    LUMETRA_REQUIRE_GPU();
    // A layer shows inside rect, and where a mask is given, only inside the mask's rectangle too.
    struct Layer {
        Rect rect;
        CompositeMode mode;
        std::optional<Rect> mask;
    };
    // The rectangles overlap, touch the frame's edges and leave gaps, so neighbouring pixels lie
    // under different sets of layers.
    const std::vector<std::vector<Layer>> chains = {
        {{{0, 0, 4, 4}, CompositeMode::sourceOver, {}},
         {{3, 1, 4, 2}, CompositeMode::screen, {}},
         {{5, 0, 3, 4}, CompositeMode::multiply, Rect{4, 2, 4, 2}},
         {{1, 3, 2, 1}, CompositeMode::addition, {}}},
        {{{1, 0, 3, 3}, CompositeMode::softLight, {}},
         {{2, 1, 5, 2}, CompositeMode::minimum, {}},
         {{0, 2, 8, 2}, CompositeMode::difference, {}},
         {{6, 0, 1, 1}, CompositeMode::sourceOver, Rect{0, 0, 7, 4}}},
    };
    const int w = 8, h = 4;
    const Rect frame{0, 0, double(w), double(h)};
    const auto value = [&](std::size_t k, int x, int y, bool layer) {
        // Each row starts two pairs further on, so colours differ along both axes: k = 1 at (3, 2)
        // gives 3 + 4 + 1 = 8, which wraps to pair 1. Both the images and the reference read from
        // here, which keeps them in agreement.
        const auto& pair = pairs[(std::size_t(x) + 2 * std::size_t(y) + k) % pairs.size()];
        return layer ? pair.first : pair.second;
    };
    const auto picture = [&](std::size_t k, bool layer) {
        std::vector<float> values;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const RGBA c = value(k, x, y, layer);
                values.insert(values.end(), {c.r, c.g, c.b, c.a});
            }
        }
        return testing::floatImage(w, h, values);
    };
    for (std::size_t n = 0; n < chains.size(); ++n) {
        const auto& chain = chains[n];
        // The background uses shift 0, layer k uses k + 1 and its mask k + 5. The reference loop
        // below must use the same shifts.
        Image image = picture(0, false);
        for (std::size_t k = 0; k < chain.size(); ++k) {
            Image layer = picture(k + 1, true).cropped(chain[k].rect);
            if (chain[k].mask) {
                layer = layer.composited(CompositeMode::sourceIn,
                                         picture(k + 5, false).cropped(*chain[k].mask));
            }
            // Cropping to the frame after each composite keeps the chain's extent fixed, whatever
            // the layer covers.
            image = layer.composited(chain[k].mode, image).cropped(frame);
        }
        const auto before = testing::imageRenderer().statistics();
        const auto pixels = testing::renderRGBA8(image, frame);
        const auto after = testing::imageRenderer().statistics();
        // One pass with more than one draw is the sign that the pass was cut into rectangles and
        // not drawn as a single one.
        EXPECT_EQ(after.passes - before.passes, 1u) << "chain " << n;
        EXPECT_GT(after.draws - before.draws, 1u) << "chain " << n;
        const auto floats = testing::renderFloat(image, frame);
        ASSERT_EQ(floats.size(), std::size_t(w * h * 4));
        // A part of the picture: the rectangles are placed from the region's own origin.
        const Rect part{2, 1, 5, 3};
        // Pixel (2, 1) of the frame is pixel (0, 0) of this smaller render, which covers columns 2
        // to 6 and rows 1 to 3.
        const auto partPixels = testing::renderRGBA8(image, part);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                RGBA expected = value(0, x, y, false);
                // Testing the centre avoids doubt at the edges: for a rectangle from 0 to 4, pixel
                // 3 is inside at 3.5 and pixel 4 is outside at 4.5.
                const Point centre{x + 0.5, y + 0.5};
                for (std::size_t k = 0; k < chain.size(); ++k) {
                    // Outside its rectangle a layer is blended as clear, not skipped, because a
                    // mode such as minimum changes the background there as well.
                    RGBA layer = chain[k].rect.contains(centre) ? value(k + 1, x, y, true)
                                                                : RGBA{0, 0, 0, 0};
                    if (chain[k].mask) {
                        // In the first chain the multiply layer covers (5, 1), but its mask starts
                        // at row 2, so the layer is clear there; at (5, 2) both apply.
                        const RGBA mask = chain[k].mask->contains(centre)
                                              ? value(k + 5, x, y, false)
                                              : RGBA{0, 0, 0, 0};
                        layer = BlendReference::blend(CompositeMode::sourceIn, layer, mask);
                    }
                    expected = BlendReference::blend(chain[k].mode, layer, expected);
                }
                const auto reference = BlendReference::toRGBA8(expected);
                const auto got = testing::pixelAt(pixels, w, h, x, y);
                const float* f = &floats[(std::size_t(y) * w + std::size_t(x)) * 4];
                const float want[] = {expected.r, expected.g, expected.b, expected.a};
                const bool inPart = part.contains(centre);
                // Pixels outside the part stand in with the reference itself, so their comparison
                // below passes with a difference of 0.
                const auto gotInPart =
                    inPart ? testing::pixelAt(partPixels, int(part.width), int(part.height),
                                              x - int(part.x), y - int(part.y))
                           : reference;
                for (std::size_t c = 0; c < 4; ++c) {
                    EXPECT_LE(std::abs(got[c] - reference[c]), 1)
                        << "chain " << n << ", pixel " << x << ", " << y << " channel " << c;
                    EXPECT_LE(std::abs(gotInPart[c] - reference[c]), 1)
                        << "chain " << n << ", part's pixel " << x << ", " << y << " channel " << c;
                    // The float target is held to the unrounded reference, which catches errors
                    // too small to show in 8 bits.
                    EXPECT_NEAR(f[c], want[c], 1e-4)
                        << "chain " << n << ", float pixel " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumetra
