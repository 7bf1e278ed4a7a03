/*
 * Feeds small synthetic frames through the trails effect on the GPU and compares the pixels read
 * back with values worked out by hand. A run object holds the effect and its clock, and what the
 * effect remembers of one frame shows up in the next, so the order of the apply calls matters.
 * Each case takes a new run, which starts with no trail. The last test calls the effect directly,
 * because it needs the image object itself and not its pixels.
 */
#include "Effects/TrailsEffect.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using testing::parameterValue;
using testing::setParameter;

// The trail's factor per frame at the defaults (decay 0.6 s) and 60 frames a second.
const double defaultGain = std::exp(-(1.0 / 60.0) / 0.6);

Image solid(float value, const Rect& extent) {
    return Image::constantColor({value, value, value, 1}).cropped(extent);
}

// Black with one white pixel.
Image dot(const Rect& extent, int x, int y) {
    return solid(1, {double(x), double(y), 1, 1})
        .composited(CompositeMode::sourceOver, solid(0, extent));
}

// Frames through the effect on a clock of its own; the output read back as float RGBA, bottom
// row first.
struct TrailsRun {
    TrailsEffect effect{std::make_unique<FrameHistory>(3)};
    double time = 10;
    double unitScale = 1;
    Image output;

    // Runs before the members are destroyed, so the GPU has finished its work while the effect and
    // the output still exist.
    ~TrailsRun() { testing::gpuDevice().commandQueue().waitUntilAllCompleted(); }

    std::vector<float> apply(const Image& image, double step = 1.0 / 60.0) {
        time += step;
        StyleContext ctx;
        ctx.time = time;
        ctx.dt = 1.0 / 60.0;
        // The clock moves by the full step, but dt follows it only from just above 0 up to 0.25 s.
        // A step of 0.5 s keeps dt at 1/60, so the trail kept across it fades by one ordinary
        // frame's gain.
        if (step > 0 && step <= 0.25) {
            ctx.dt = step;
        }
        ctx.unitScale = unitScale;
        EffectFrame frame{image, std::nullopt};
        effect.apply(frame, ctx);
        output = frame.image;
        Rect e = image.extent();
        return testing::imageRenderer()
            .renderToTexture(output, e, TextureFormat::rgba32f)
            ->readRGBAFloat();
    }
};

float red(const std::vector<float>& pixels, int width, int x, int y) {
    return pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
}

// The red-weighted centre of the picture, pixel centres at half-integers.
Point centroid(const std::vector<float>& pixels, int width, int height) {
    // Dividing by the sum makes the result independent of how far the trail has faded, but the
    // picture must hold some red. One lit pixel at (24, 16) gives (24.5, 16.5).
    double sum = 0, x = 0, y = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            double v = red(pixels, width, i, j);
            sum += v;
            x += v * (i + 0.5);
            y += v * (j + 0.5);
        }
    }
    return {x / sum, y / sum};
}

TEST(TrailsEffectTest, AMovingDotLeavesATailFadingByTheDecayGainInEachBlend) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 16, 2};
    for (double blend : {0.0, 1.0, 2.0}) {
        TrailsRun run;
        setParameter(run.effect, "blend", blend);
        std::vector<float> out;
        for (int frame = 0; frame < 8; ++frame) {
            out = run.apply(dot(extent, 2 + frame, 1));
        }
        // The dot is at x 9; x 2 lit only on the first frame, which passed through whole.
        EXPECT_NEAR(red(out, 16, 2, 1), std::pow(defaultGain, 7), 3e-3) << "blend " << blend;
        // Neighbouring pixels were lit one frame apart, so their ratio is one gain, about 0.973.
        // The loop starts at 3 because at blend 0 the later dots enter at 1 - gain, while the dot
        // at x 2 entered whole.
        for (int x = 3; x < 9; ++x) {
            EXPECT_NEAR(red(out, 16, x, 1) / red(out, 16, x + 1, 1), defaultGain, 3e-3)
                << "blend " << blend << " at x " << x;
        }
        double head = blend == 0.0 ? 1 - defaultGain : 1.0;
        EXPECT_NEAR(red(out, 16, 9, 1), head, 2e-3) << "blend " << blend;
        EXPECT_EQ(red(out, 16, 12, 1), 0.0f) << "nothing ahead of the dot";
    }

    TrailsRun add;
    setParameter(add.effect, "blend", 1);
    std::vector<float> out;
    // Two frames already add up to more than white: 0.7 + 0.7 * 0.973 is about 1.38.
    for (int frame = 0; frame < 4; ++frame) {
        out = add.apply(solid(0.7f, extent));
    }
    for (float v : out) {
        EXPECT_LE(v, 1.0f) << "adding clips at white";
    }
    EXPECT_NEAR(red(out, 16, 5, 0), 1.0, 1e-3);
}

TEST(TrailsEffectTest, TheTrailDriftsZoomsAndTurnsAsSet) {
    LUMETRA_REQUIRE_GPU();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string_view, double>> settings;
        double unitScale;
        double step;
        // Where the dot's centre (24.5, 16.5) goes in one frame.
        Point expected;
    };
    const double diagonal = std::sqrt(0.5);
    // Drift is speed times step: 60 units a second for 1/60 s is 1 pixel, or 2 at unit scale 2,
    // while offsetX 180 gives 3 pixels even at scale 2. Zoom and rotation work about the centre
    // (16, 16), from which the dot lies (8.5, 0.5) away: 2 to the power 0.25 stretches that by
    // 1.19, and 45 degrees turns it to about (5.66, 6.36).
    for (const Case& c : {
             Case{"60 units a second at 1920 wide",
                  {{"offsetXUnits", 60}},
                  1,
                  1.0 / 60,
                  {25.5, 16.5}},
             Case{"the same at 3840 wide", {{"offsetXUnits", 60}}, 2, 1.0 / 60, {26.5, 16.5}},
             Case{"a legacy pixel value wins",
                  {{"offsetXUnits", 60}, {"offsetX", 180}},
                  2,
                  1.0 / 60,
                  {27.5, 16.5}},
             Case{"y drifts upwards", {{"offsetYUnits", 120}}, 1, 1.0 / 60, {24.5, 18.5}},
             Case{"zoom 2 a second",
                  {{"zoom", 2}},
                  1,
                  0.25,
                  {16 + 8.5 * std::pow(2, 0.25), 16 + 0.5 * std::pow(2, 0.25)}},
             Case{"180 degrees a second",
                  {{"rotate", 180}},
                  1,
                  0.25,
                  {16 + (8.5 - 0.5) * diagonal, 16 + (8.5 + 0.5) * diagonal}},
         }) {
        TrailsRun run;
        run.unitScale = c.unitScale;
        setParameter(run.effect, "blend", 1);
        for (auto [id, value] : c.settings) {
            setParameter(run.effect, id, value);
        }
        const Rect extent{0, 0, 32, 32};
        run.apply(dot(extent, 24, 16));
        // The second frame is black, so the red left in the result belongs to the moved trail.
        auto out = run.apply(solid(0, extent), c.step);
        Point at = centroid(out, 32, 32);
        EXPECT_NEAR(at.x, c.expected.x, 0.15) << c.what;
        EXPECT_NEAR(at.y, c.expected.y, 0.15) << c.what;
    }
}

TEST(TrailsEffectTest, AGapOverHalfASecondTimeBackwardsANewSizeOrAClearRestartTheTrail) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 8, 4};
    struct Case {
        const char* what;
        double step;
        Rect next;
        double clear;
        bool restarts;
    };
    for (const Case& c : {
             Case{"half a second", 0.5, extent, 0, false},
             Case{"0.51 s", 0.51, extent, 0, true},
             Case{"time backwards", -0.1, extent, 0, true},
             Case{"a new size", 1.0 / 60, {0, 0, 9, 4}, 0, true},
             Case{"a clear", 1.0 / 60, extent, 1, true},
             Case{"a clear below one half", 1.0 / 60, extent, 0.4, false},
         }) {
        TrailsRun run;
        run.apply(solid(1, extent));
        // Set after the white frame, so the clear acts on the frame that follows. The value reads
        // back as a switch: 0.4 becomes 0 and does nothing.
        setParameter(run.effect, "clear", c.clear);
        EXPECT_EQ(parameterValue(run.effect, "clear"), c.clear >= 0.5 ? 1 : 0) << c.what;
        auto out = run.apply(solid(0, c.next), c.step);
        // Screen at the defaults: a kept trail shows the white frame at the decay gain.
        EXPECT_NEAR(red(out, int(c.next.width), 3, 2), c.restarts ? 0.0 : defaultGain, 2e-3)
            << c.what;
        // The clear is spent by the frame it acted on, and that frame becomes the start of the new
        // trail.
        EXPECT_EQ(parameterValue(run.effect, "clear"), 0) << c.what;
        EXPECT_TRUE(run.effect.history().latest) << c.what;
    }
}

TEST(TrailsEffectTest, AFrameTheHistoryCannotHoldPassesThroughAndLeavesItEmpty) {
    LUMETRA_REQUIRE_GPU();
    TrailsRun run;
    run.apply(solid(1, {0, 0, 8, 4}));
    ASSERT_TRUE(run.effect.history().latest);
    Image wide = solid(0.5f, {0, 0, 8200, 1});
    StyleContext ctx;
    ctx.time = run.time + 1.0 / 60;
    ctx.dt = 1.0 / 60;
    EffectFrame frame{wide, std::nullopt};
    run.effect.apply(frame, ctx);
    EXPECT_EQ(frame.image.node(), wide.node()) << "the very image it was given";
    EXPECT_FALSE(run.effect.history().latest);
}

}  // namespace
}  // namespace lumetra
