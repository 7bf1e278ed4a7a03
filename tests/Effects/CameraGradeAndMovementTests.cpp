/*
 * Checks the colour grade by counting render passes and by comparing pixels with the sRGB curve
 * computed here, and the camera movement by reading its zoom and offset after frames at chosen
 * times. The movement effects take a seeded random source, so two with the same seed follow the
 * same path. Movement state builds up from one apply to the next, so the order of the calls is
 * part of each test. Only the tests that render pixels ask for a GPU.
 */
#include "Effects/CameraGradeEffect.h"
#include "Effects/CameraMovementEffect.h"
#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::setParameter;

// The sRGB curve from encoded value to linear light, with a straight segment near black. For
// example 0.4 decodes to ((0.4 + 0.055) / 1.055)^2.4, about 0.133.
double decode(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of decode; the two segments meet at 0.04045 / 12.92, about 0.0031308.
double encode(double l) {
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// The passes the renderer takes for an image.
std::uint64_t passesFor(const Image& image, const Rect& extent) {
    ImageRenderer& renderer = testing::imageRenderer();
    // The counter runs on over the renderer's life, so only the difference around one render
    // belongs to this image.
    const std::uint64_t before = renderer.statistics().passes;
    testing::renderFloat(image, extent);
    return renderer.statistics().passes - before;
}

TEST(CameraGradeEffectTest, NeutralValuesAddNoPassAndEachGradeIsOnePass) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 4, 2};
    // A picture that is itself a pass (a kernel), so that a step after it shows as one more.
    const Image input = Image::randomNoise().cropped(extent);
    const std::uint64_t bare = passesFor(input, extent);
    // The comparisons below add to this count, so the test stops here if the source is not exactly
    // one pass.
    ASSERT_EQ(bare, 1u);
    struct Case {
        const char* parameter;
        double value;
        std::uint64_t extraPasses;
    };
    // 0.00005 still counts as neutral while 0.0002 does not, so a slider that is a hair off zero
    // costs no pass.
    for (Case c : {Case{"exposure", 0, 0}, Case{"exposure", 0.00005, 0},
                   Case{"exposure", 0.0002, 1}, Case{"temperature", 0.3, 1}, Case{"tint", -0.2, 1},
                   Case{"saturation", 1.3, 1}, Case{"contrast", 0.8, 1}}) {
        CameraGradeEffect grade;
        setParameter(grade, c.parameter, c.value);
        EffectFrame frame{input, std::nullopt};
        grade.apply(frame, {});
        EXPECT_EQ(frame.image.extent(), extent);
        EXPECT_EQ(passesFor(frame.image, extent), bare + c.extraPasses)
            << c.parameter << " " << c.value;
    }
    // Every value off neutral: still one pass.
    CameraGradeEffect all;
    // All five values have to share one pass; a pass for each would give bare + 5.
    for (auto [id, v] : {std::pair{"exposure", 0.5},
                         {"temperature", 0.4},
                         {"tint", 0.2},
                         {"saturation", 1.5},
                         {"contrast", 1.2}}) {
        setParameter(all, id, v);
    }
    EffectFrame frame{input, std::nullopt};
    all.apply(frame, {});
    EXPECT_EQ(passesFor(frame.image, extent), bare + 1);
}

TEST(CameraGradeEffectTest, ExposureDoublesLinearLightAndTemperatureAndTintMoveTheNeutral) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 1, 1};
    const Image grey = testing::floatImage(1, 1, {0.4f, 0.4f, 0.4f, 1});
    auto graded = [&](std::vector<std::pair<const char*, double>> values) {
        CameraGradeEffect grade;
        for (auto [id, v] : values)
            setParameter(grade, id, v);
        EffectFrame frame{grey, std::nullopt};
        grade.apply(frame, {});
        return testing::renderFloat(frame.image, extent);
    };
    auto brighter = graded({{"exposure", 1}});
    // The grey of 0.4 is about 0.133 in linear light, so the result must decode to about 0.266.
    // Doubling the encoded value would give 0.8, which is far brighter.
    EXPECT_NEAR(decode(brighter[0]), 2 * decode(0.4), 2e-3) << "+1 EV doubles linear light";

    struct Case {
        double temperature, tint;
        TemperatureAndTint neutral;
    };
    // The cases fix the scale of the sliders: one unit of temperature is 3000 K around 6500, and
    // 0.5 of tint is 50.
    for (Case c : {Case{-1, 0, {3500, 0}}, Case{1, 0, {9500, 0}}, Case{0, 0.5, {6500, 50}}}) {
        const auto gains = ImageFilters::whiteBalanceGains({c.neutral, {6500, 0}});
        auto out = graded({{"temperature", c.temperature}, {"tint", c.tint}});
        for (int k = 0; k < 3; ++k) {
            // The gains apply to linear light, so the expected value is decoded, multiplied and
            // encoded again for each channel.
            EXPECT_NEAR(out[std::size_t(k)], encode(decode(0.4) * gains[std::size_t(k)]), 2e-3)
                << c.temperature << " " << c.tint << " channel " << k;
        }
        if (c.temperature < 0) {
            EXPECT_LT(out[0], out[2]) << "cooler";
        }
        if (c.temperature > 0) {
            EXPECT_GT(out[0], out[2]) << "warmer";
        }
        if (c.tint > 0) {
            EXPECT_LT(out[1], out[0]) << "magenta";
        }
    }
}

TEST(CameraGradeEffectTest, AValueThatIsNotFiniteLeavesTheFrameUngraded) {
    const Image input = Image::constantColor(Color{0.5f, 0.5f, 0.5f, 1}).cropped({0, 0, 4, 4});
    for (const char* id : {"exposure", "temperature", "tint", "saturation", "contrast"}) {
        CameraGradeEffect grade;
        // With exposure at a valid 1, an infinite value elsewhere must drop the whole grade and
        // not just its own part. When id is exposure itself, the infinity replaces the 1.
        setParameter(grade, "exposure", 1);
        setParameter(grade, id, std::numeric_limits<double>::infinity());
        EffectFrame frame{input, std::nullopt};
        grade.apply(frame, {});
        // The same node means that no step was added, which shows without rendering.
        EXPECT_EQ(frame.image.node(), input.node()) << id;
    }
}

// Movement: a source that never repeats, so that every call draws fresh numbers in order.
CameraMovementEffect::RandomSource seeded(std::uint64_t seed) {
    // The state is shared, so copies of the returned function continue one sequence instead of
    // each starting again from the seed.
    auto state = std::make_shared<std::uint64_t>(seed);
    return [state](double low, double high) {
        *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 53 bits fit a double exactly, and dividing by 2^53 gives a fraction from 0 to
        // just below 1.
        return low + (high - low) * double(*state >> 11) / double(1ULL << 53);
    };
}

StyleContext at(double t) {
    StyleContext ctx;
    ctx.time = t;
    return ctx;
}

// Applies one frame at time t, which also moves the effect's state on. Several tests call it for
// that alone and ignore the result.
double effectiveZoom(CameraMovementEffect& m, double t) {
    EffectFrame frame{Image::constantColor(Color::white()).cropped({0, 0, 1920, 1080}),
                      std::nullopt};
    m.apply(frame, at(t));
    return m.lastZoomMultiplier * m.zoom;
}

TEST(CameraMovementEffectTest, PeriodicMovesFollowTheirPhraseShapes) {
    {
        CameraMovementEffect push(seeded(1));
        push.movePreset = 1;
        EXPECT_NEAR(effectiveZoom(push, 100), 1.25, 1e-9) << "the phrase starts at the first frame";
        // The push rises for 4.8 s of the 8 s phrase and falls for the rest. At 2.4 s it is half
        // way up: 1.25 × 1.09 = 1.3625. At 6.4 s it is half way down again.
        EXPECT_NEAR(effectiveZoom(push, 102.4), 1.25 * (1 + 0.18 * 0.5), 1e-9);
        EXPECT_NEAR(effectiveZoom(push, 104.8), 1.475, 1e-9);
        EXPECT_NEAR(effectiveZoom(push, 106.4), 1.25 + 0.225 * 0.5, 1e-9);
        EXPECT_NEAR(effectiveZoom(push, 108), 1.25, 1e-9);
        EXPECT_NEAR(effectiveZoom(push, 112.8), 1.475, 1e-9) << "every 8 s phrase";
    }
    // 2.4 acts as preset 2. The pull starts at the peak of 1.475 and is back at 1.25 where the
    // push would be at its highest.
    for (double move : {2.0, 2.4}) {
        CameraMovementEffect pull(seeded(1));
        pull.movePreset = move;
        EXPECT_NEAR(effectiveZoom(pull, 0), 1.475, 1e-9) << move;
        EXPECT_NEAR(effectiveZoom(pull, 4.8), 1.25, 1e-9) << move;
    }
    CameraMovementEffect sweep(seeded(1));
    sweep.movePreset = 3;
    effectiveZoom(sweep, 0);
    EXPECT_NEAR(sweep.currentOffset().x, -0.95, 1e-9);
    effectiveZoom(sweep, 4);
    EXPECT_NEAR(sweep.currentOffset().x, 0.95, 1e-9);
    EXPECT_EQ(sweep.currentOffset().y, 0);
    CameraMovementEffect diagonal(seeded(1));
    diagonal.movePreset = 4;
    // This frame sets the start of the phrase; without it the frame at 2 s would be its beginning
    // and not a quarter of the way in.
    effectiveZoom(diagonal, 0);
    effectiveZoom(diagonal, 2);  // a quarter phrase: cos = 0
    EXPECT_NEAR(diagonal.currentOffset().x, 0, 1e-9);
    effectiveZoom(diagonal, 8);
    EXPECT_NEAR(diagonal.currentOffset().x, 0.95, 1e-9);
    EXPECT_NEAR(diagonal.currentOffset().y, 0.25, 1e-9);
    // These values select none of the moves above, so the zoom is plain and the offset is still
    // centred after three seconds.
    for (double move : {5.0, -1.0}) {
        CameraMovementEffect other(seeded(1));
        other.movePreset = move;
        EXPECT_NEAR(effectiveZoom(other, 0), 1.25, 1e-9);
        effectiveZoom(other, 3);
        EXPECT_EQ(other.currentOffset(), (Point{0, 0})) << move;
    }
}

TEST(CameraMovementEffectTest, TheWanderCrossesSidesAndAGapMovesItNoFurtherThanAQuarterSecond) {
    CameraMovementEffect wander(seeded(7));
    effectiveZoom(wander, 0);
    EXPECT_LT(wander.targetOffset().x, 0) << "the first target lies left of the centre";
    EXPECT_LE(std::abs(wander.targetOffset().x), 0.95);
    // The first target keeps at least 80 % of the full reach, so its x lies between -0.95 and
    // -0.76.
    EXPECT_GE(std::abs(wander.targetOffset().x), 0.95 * 0.8);

    // The same seed gives both the same first target, so only the elapsed time could tell them
    // apart. Equal offsets after 0.25 s and 3 s show that a long gap is cut to a quarter second.
    CameraMovementEffect a(seeded(7)), b(seeded(7));
    effectiveZoom(a, 0);
    effectiveZoom(b, 0);
    effectiveZoom(a, 0.25);
    effectiveZoom(b, 3);
    EXPECT_EQ(a.currentOffset(), b.currentOffset());
    // A target reached draws the next on the other side.
    CameraMovementEffect quick(seeded(3));
    // A quicker glide reaches targets often enough for several crossings in the 2000 frames, about
    // 33 s.
    quick.lerpPerFrame = 0.03;
    double previousTarget = 0;
    int crossings = 0;
    for (int i = 0; i < 2000; ++i) {
        effectiveZoom(quick, i / 60.0);
        if (quick.targetOffset().x != previousTarget) {
            // The step from the initial 0 to the first target is no crossing; after that a change
            // of sign counts.
            crossings +=
                previousTarget != 0 && (quick.targetOffset().x > 0) != (previousTarget > 0);
            previousTarget = quick.targetOffset().x;
        }
    }
    EXPECT_GT(crossings, 2);
}

TEST(CameraMovementEffectTest, ZoomOneNeverMovesThePictureAndFlipMirrorsFromAHalf) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 8, 4};
    std::vector<float> px;
    // Red grows along the row and blue from row to row, so each pixel is unique and a shift by one
    // would show.
    for (int i = 0; i < 32; ++i)
        px.insert(px.end(), {float(i % 8) / 7, 0, float(i / 8) / 3, 1});
    const Image input = testing::floatImage(8, 4, px);
    const auto original = testing::renderFloat(input, extent);
    CameraMovementEffect still(seeded(5));
    // At zoom 1 the window is as large as the frame and has no room to wander, whatever the
    // offset.
    still.zoom = 1;
    for (double t : {0.0, 1.0, 5.0}) {
        EffectFrame frame{input, std::nullopt};
        still.apply(frame, at(t));
        auto got = testing::renderFloat(frame.image, extent);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], original[i], 1e-4) << t;
    }
    for (auto [flip, mirrored] : {std::pair{0.5, true}, std::pair{0.49, false}}) {
        CameraMovementEffect m(seeded(5));
        m.zoom = 1;
        m.flipX = flip;
        EffectFrame frame{input, std::nullopt};
        m.apply(frame, at(0));
        auto got = testing::renderFloat(frame.image, extent);
        // Red is 0 at the left edge and 1 at the right, so the first pixel alone tells whether the
        // row was mirrored.
        EXPECT_NEAR(got[0], mirrored ? 1.0 : 0.0, 1e-4) << flip;
    }
}

}  // namespace
}  // namespace lumetra
