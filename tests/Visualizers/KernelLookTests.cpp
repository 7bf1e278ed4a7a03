// The visualizers built on one image kernel of their class: edge particles, threshold bleed and
// the waist equalizer.

#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"
#include "Visualizers/EdgeParticlesVisualizer.h"
#include "Visualizers/ThresholdBleedVisualizer.h"
#include "Visualizers/WaistEqualizerVisualizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumetra {
namespace {

using testing::setParameter;
using Pixels = std::vector<std::uint8_t>;

// The crop leaves everything outside the extent transparent, so a kernel that samples past it
// meets an edge unless the caller passes a larger extent.
Image solid(Color color, const Rect& extent) {
    return Image::constantColor(color).cropped(extent);
}

// Black at the bottom to white at the top, beyond the frame on every side.
Image verticalRamp(const Rect& extent) {
    // The negative inset grows the crop by 40 pixels a side, so kernels that read neighbours near
    // the border find the ramp's colours and not transparency.
    return Image::smoothLinearGradient({0, extent.minY()}, {0, extent.maxY()}, Color::black(),
                                       Color::white())
        .cropped(extent.insetBy(-40, -40));
}

// At 120 bpm a beat lasts half a second, which the beat tests count on when they choose their
// times and anchor.
VisualizerFrame frameOf(Image upstream, const Rect& extent, double time = 5) {
    VisualizerFrame frame;
    frame.upstream = std::move(upstream);
    frame.extent = extent;
    frame.time = time;
    frame.bpm = 120;
    frame.dt = 1.0 / 60.0;
    return frame;
}

// A missing layer is recorded as a failure here. The empty result then counts as no differing
// pixels in differingPixels, so a later comparison with 0 would not show it.
Pixels draw(Visualizer& look, const VisualizerFrame& frame) {
    auto layer = look.render(frame);
    EXPECT_TRUE(layer) << look.id();
    return layer ? testing::renderRGBA8(*layer, frame.extent) : Pixels{};
}

// Counts pixels, not channels: the first channel more than one level apart settles a pixel. The
// bounds from and to are pixel indices, four bytes each.
int differingPixels(const Pixels& a, const Pixels& b, std::size_t from = 0,
                    std::size_t to = SIZE_MAX) {
    int count = 0;
    // The default to wraps when multiplied by 4 but stays near the top of the range, so the
    // array's size is the limit.
    for (std::size_t i = from * 4; i < std::min(a.size(), to * 4); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 1) {
                ++count;
                break;
            }
        }
    }
    return count;
}

TEST(EdgeParticlesTest, DensityZeroOrAFlatPictureAtEdgeBiasOneLeaveThePictureUnchanged) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 48, 32};
    Image ramp = verticalRamp(extent);
    Pixels plain = testing::renderRGBA8(ramp, extent);
    EdgeParticlesVisualizer none;
    setParameter(none, "density", 0);
    // An edge bias of 0 lets particles appear anywhere, so only the zero density can keep the
    // picture unchanged.
    setParameter(none, "edgeBias", 0);
    EXPECT_EQ(differingPixels(draw(none, frameOf(ramp, extent)), plain), 0);

    // The grey reaches 40 pixels past the frame, so its own border can't act as an edge within the
    // kernel's search.
    Image flat = solid({0.4f, 0.4f, 0.4f, 1}, extent.insetBy(-40, -40));
    EdgeParticlesVisualizer onEdges;
    setParameter(onEdges, "density", 1);
    setParameter(onEdges, "edgeBias", 1);
    EXPECT_EQ(
        differingPixels(draw(onEdges, frameOf(flat, extent)), testing::renderRGBA8(flat, extent)),
        0);
}

TEST(EdgeParticlesTest, EdgesGrowParticlesWithinTheSpreadAndEdgeBiasZeroSpreadsThemEverywhere) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 96, 8};
    // Black left of x 48, white right of it, beyond the frame above and below.
    Image edge =
        solid(Color::white(), {48, -40, 100, 88})
            .composited(CompositeMode::sourceOver, solid(Color::black(), {-40, -40, 88, 88}));
    Pixels plain = testing::renderRGBA8(edge, extent);
    EdgeParticlesVisualizer look;
    setParameter(look, "density", 1);
    setParameter(look, "edgeBias", 1);
    Pixels drawn = draw(look, frameOf(edge, extent));
    int near = 0, far = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 96; ++x) {
            auto got = testing::pixelAt(drawn, 96, 8, x, y);
            auto was = testing::pixelAt(plain, 96, 8, x, y);
            bool changed = got != was;
            // The search reaches 14 pixels along each axis, and the gradient one beyond.
            (std::abs(x + 0.5 - 48) < 16 ? near : far) += changed ? 1 : 0;
        }
    }
    EXPECT_GT(near, 40) << "particles on the edge";
    EXPECT_EQ(far, 0) << "none away from it";

    EdgeParticlesVisualizer everywhere;
    setParameter(everywhere, "density", 1);
    setParameter(everywhere, "edgeBias", 0);
    Image black = solid(Color::black(), extent);
    // All 768 pixels must change; on black, any light added by a particle shows.
    EXPECT_EQ(differingPixels(draw(everywhere, frameOf(black, extent)),
                              testing::renderRGBA8(black, extent)),
              96 * 8);
}

TEST(ThresholdBleedTest, LuminancePicksInkOrPaperOpaqueEverywhereAndInvertsAbove05) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 16, 4};
    // White over the right half, nothing over the left: luminance 1 and 0.
    Image half = solid(Color::white(), {8, 0, 8, 4});
    const std::array<int, 4> ink{18, 18, 20, 255}, paper{245, 237, 219, 255};
    // 0.5 and 0.51 stand on either side of the switch: the comparison is strict, so 0.5 itself
    // still draws uninverted.
    for (double invert : {0.0, 0.5, 0.51}) {
        ThresholdBleedVisualizer look;
        // Without bleed the boundary stays sharp, so columns 7 and 8, right beside it, can be
        // tested.
        setParameter(look, "bleed", 0);
        setParameter(look, "invert", invert);
        Pixels drawn = draw(look, frameOf(half, extent));
        bool inverted = invert > 0.5;
        for (int x : {0, 7, 8, 15}) {
            auto got = testing::pixelAt(drawn, 16, 4, x, 1);
            // At invert 0.51, column 0 gives false != true and so paper, while column 8 gives true
            // != true and so ink. Alpha is 255 even over the transparent left half.
            auto expected = (x >= 8) != inverted ? paper : ink;
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(got[c], expected[c], 1) << "invert " << invert << " x " << x;
            }
        }
    }
}

TEST(WaistEqualizerTest, CrestsTravelOutwardAbout86PixelsASecondAtTheDefaults) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 256, 64};
    WaistEqualizerVisualizer look;
    // Keeps the beat from dimming the rings, so the two moments differ only in how far the crests
    // have travelled.
    setParameter(look, "beatReact", 0);
    setParameter(look, "harmonics", 1);
    // The ring source is at (128, 28.8); row 28 runs through it. A crest band is some 20
    // pixels wide: its centre is the mean distance, weighted by the tint with the fall-off
    // with distance taken out.
    auto crestAt = [&](double time) {
        Pixels drawn = draw(look, frameOf(solid(Color::black(), extent), extent, time));
        double sum = 0, weighted = 0;
        // The window holds one crest at both moments. It moves from about 45 to about 71 pixels
        // out, while its neighbours, 90 pixels away on either side, stay beyond the limits of 20
        // and 100.
        for (int x = 128 + 20; x < 128 + 100; ++x) {
            double d = x + 0.5 - 128;
            // The picture is black, so the red channel holds the ring's tint alone; the factor
            // exp(d / 360) cancels the fall-off, which would otherwise pull the mean inward.
            double v = testing::pixelAt(drawn, 256, 64, x, 28)[0] * std::exp(d / 360);
            sum += v;
            weighted += v * d;
        }
        return weighted / sum;
    };
    double first = crestAt(0);
    EXPECT_NEAR(first, 45, 1) << "the first crest of a 90-pixel wave";
    // Three seconds move the crest by less than one wavelength, so it can't be mistaken for the
    // next one.
    double speed = (crestAt(3) - first) / 3;
    // The expression comes to 54 / 6.2831853, about 8.59 pixels a second.
    EXPECT_NEAR(speed, 90 * 6 * 0.1 / 6.2831853, 0.5);
}

TEST(WaistEqualizerTest, AtBeatReactOneTheRingsVanishOnTheBeatAndCoverAllWithoutAMask) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 64, 36};
    Image ramp = verticalRamp(extent);
    Pixels plain = testing::renderRGBA8(ramp, extent);
    WaistEqualizerVisualizer look;
    setParameter(look, "beatReact", 1);
    setParameter(look, "personGate", 1);
    setParameter(look, "wavelength", 20);
    VisualizerFrame onBeat = frameOf(ramp, extent, 2.0);
    // With the anchor at 1.5, time 2.0 is exactly one beat later and 2.25 is one and a half beats
    // later.
    onBeat.beatAnchorTime = 1.5;
    EXPECT_EQ(differingPixels(draw(look, onBeat), plain), 0) << "beat pulse 0";
    VisualizerFrame between = frameOf(ramp, extent, 2.25);
    between.beatAnchorTime = 1.5;
    // A quarter of the frame is 576 of its 2304 pixels.
    EXPECT_GT(differingPixels(draw(look, between), plain), 64 * 36 / 4)
        << "half-way between beats, and no mask keeps every pixel through the gate";
}

// The person gates: with a mask over the left half, a gate of 1 keeps the look to the person at
// full strength, and 0.5 mixes half.
TEST(PersonGateTest, GateOneKeepsEachLookToThePersonAndOneHalfMixesHalf) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 32, 16};
    // Up to 0.6 grey, so that particles added to it stay below white and mix linearly.
    Image ramp = verticalRamp(extent).colorMatrixed(
        ColorMatrix{.r = {0.6f, 0, 0, 0}, .g = {0, 0.6f, 0, 0}, .b = {0, 0, 0.6f, 0}});
    // The gate reads the mask as 1 on columns 0 to 15 and 0 on the rest, carried in the red
    // channel.
    Image mask = solid({1, 0, 0, 1}, {0, 0, 16, 16})
                     .composited(CompositeMode::sourceOver, solid(Color::black(), extent));
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Visualizer>()> make;
        const char* gate;
        // Where the half gate mixes: on the person (a blend with the plain picture) or off it
        // (the rings' strength through mix(1, mask, gate)).
        bool halfOnThePerson;
    };
    const Case cases[] = {
        {"edge particles",
         [] {
             auto v = std::make_unique<EdgeParticlesVisualizer>();
             setParameter(*v, "density", 1);
             setParameter(*v, "edgeBias", 0);
             // With the ramp topping out at 0.6, an amount of 0.4 leaves the sum no higher than
             // white; clipping would spoil the half-way mix.
             setParameter(*v, "amount", 0.4);
             return v;
         },
         "personGate", true},
        {"threshold bleed", [] { return std::make_unique<ThresholdBleedVisualizer>(); },
         "personOnly", true},
        {"waist equalizer",
         [] {
             auto v = std::make_unique<WaistEqualizerVisualizer>();
             // The rings then don't depend on where the frame's time falls within the beat.
             setParameter(*v, "beatReact", 0);
             setParameter(*v, "amount", 1);
             // A short wave with wide rings covers enough of the small frame to pass the check
             // that the look shows.
             setParameter(*v, "wavelength", 20);
             setParameter(*v, "ringWidth", 9);
             return v;
         },
         "personGate", false},
    };
    for (const Case& c : cases) {
        auto look = c.make();
        VisualizerFrame frame = frameOf(ramp, extent);
        frame.personMask = mask;
        Pixels plain = testing::renderRGBA8(ramp, extent);
        // Drawn with the mask present but the gate still at its default. This is the reference for
        // full strength, so it must come before the gate is written.
        Pixels full = draw(*look, frame);
        // Stops the test if the look hardly shows, since full and plain would then agree and every
        // gate would seem right.
        ASSERT_GT(differingPixels(full, plain), 32 * 16 / 3) << c.what << ": the look shows";
        setParameter(*look, c.gate, 1);
        Pixels gated = draw(*look, frame);
        setParameter(*look, c.gate, 0.5);
        Pixels half = draw(*look, frame);
        int wrong = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                bool person = x < 16;
                auto f = testing::pixelAt(full, 32, 16, x, y);
                auto p = testing::pixelAt(plain, 32, 16, x, y);
                auto g = testing::pixelAt(gated, 32, 16, x, y);
                auto h = testing::pixelAt(half, 32, 16, x, y);
                for (std::size_t k = 0; k < 4; ++k) {
                    int expectedGated = person ? f[k] : p[k];
                    // Adding 1 rounds the half up: 201 and 100 give 302 / 2 = 151.
                    int mixed = (f[k] + p[k] + 1) / 2;
                    // Edge particles expect the mix at column 4 and the plain picture at column
                    // 20. The rings expect full strength at column 4 and the mix at column 20.
                    int expectedHalf = person == c.halfOnThePerson ? mixed : expectedGated;
                    wrong += std::abs(g[k] - expectedGated) > 1 ? 1 : 0;
                    // The half gate gets one more level of tolerance, because its expected value
                    // is built from two readings that were already rounded to 8 bits.
                    wrong += std::abs(h[k] - expectedHalf) > 2 ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

}  // namespace
}  // namespace lumetra
