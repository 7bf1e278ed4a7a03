/*
 * Checks the beat-driven styles, first the hit envelope as plain numbers and then the pictures the
 * styles make from it. Frames come from two context builders, one timed by tap tempo and one by a
 * stopped outside clock. Where a style should do nothing, the result must share the input's image
 * node, which needs no rendering. Elsewhere pixels are read back and held against a formula worked
 * out in the test.
 */
#include "Styles/BeatBlackoutDropStyle.h"
#include "Styles/BeatColorStrikeStyle.h"
#include "Styles/BeatHitEnvelope.h"
#include "Styles/BeatInvertKickStyle.h"
#include "Styles/BeatSmearHitStyle.h"
#include "Styles/BeatZoomPunchStyle.h"
#include "Styles/ChromaticThrobStyle.h"
#include "Styles/PulsingThermalStyle.h"
#include "Styles/StrobeStyle.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lumetra {
namespace {

// The frame at pipeline time t with the tap tempo at 120 bpm from an anchor at 0.
StyleContext at(double t) {
    StyleContext ctx;
    ctx.time = t;
    ctx.bpm = 120;
    return ctx;
}

// An outside clock that has spoken recently but stopped, at a beat position.
StyleContext stoppedClockAt(double positionBeats) {
    // By tap tempo this frame would be at 0.02 beats, just inside a hit, so a silent trigger shows
    // that the stopped clock was the one obeyed.
    StyleContext ctx = at(0.01);
    ctx.clock = {.bpm = 120, .positionBeats = positionBeats, .playing = false, .isActive = true};
    return ctx;
}

TEST(BeatHitEnvelope, RisesOnEachIntervalAndFallsByTheDuty) {
    struct Case {
        double t, everyBeats, duty, curve, envelope;
        const char* what;
    };
    // The envelope is (1 - phase / duty) raised to the curve, and 0 once the phase reaches the
    // duty. At 0.06 s the phase is 0.12, half of duty 0.24, hence 0.5 to the power of the curve.
    // At 0.2 s with two-beat intervals, 0.4 beats is phase 0.2, and 1 - 0.2 / 0.5 = 0.6.
    const Case cases[] = {
        {0, 1, 0.24, 1.65, 1, "full on the beat"},
        {0.06, 1, 0.24, 1.65, std::pow(0.5, 1.65), "half way through the hold"},
        {0.12, 1, 0.24, 1.65, 0, "gone 0.12 s after the beat"},
        {0.3, 1, 0.24, 1.65, 0, "between hits"},
        {0.5, 1, 0.24, 1.65, 1, "the next beat"},
        {0.00025, 1, 0.0, 2, 0.25, "duty 0 holds a thousandth of the interval"},
        {0.00055, 1, 0.0, 2, 0, "and is over after it"},
        {0.06, 1, 0.24, 0, std::pow(0.5, 0.05), "curve 0 acts as 0.05: almost full"},
        {0.2, 2, 0.5, 1, 0.6, "every two beats"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(BeatHitEnvelope::at(at(c.t), c.everyBeats, c.duty, c.curve), c.envelope, 1e-9)
            << c.what;
    }
    // Position 3.0 is exactly on a beat, where the envelope would otherwise be at its full height.
    EXPECT_EQ(BeatHitEnvelope::at(stoppedClockAt(3.0), 1, 0.5, 1), 0) << "stopped outside clock";
    // A NaN interval length gives no hit here, although BeatMath::interval counts it as 1/32 beat.
    EXPECT_EQ(BeatHitEnvelope::at(at(0), std::nan(""), 0.5, 1), 0);
}

// Counts hits as rises of the envelope over one beat, 0.5 s at 120 bpm, in 4000 samples. The span
// begins at beat 20, where an interval of each tested length starts, and previous starts at 0 so
// that this first hit is counted. Duty 0.5 lets the envelope drop to 0 before the next rise.
int hitsInOneBeat(double everyBeats) {
    int hits = 0;
    double previous = 0;
    for (int i = 0; i < 4000; ++i) {
        double e = BeatHitEnvelope::at(at(10 + 0.5 * i / 4000.0), everyBeats, 0.5, 1);
        hits += e > previous;  // rises only where a new interval starts
        previous = e;
    }
    return hits;
}

TEST(BeatHitEnvelope, ShortIntervalsGiveSeveralHitsABeatDownToAThirtySecond) {
    EXPECT_EQ(hitsInOneBeat(1), 1);
    EXPECT_EQ(hitsInOneBeat(0.125), 8);
    // Taken literally, 0.01 would give 100 hits, but it is raised to 1/32 beat. Each hit then has
    // 125 samples.
    EXPECT_EQ(hitsInOneBeat(0.01), 32);
}

TEST(BeatStyles, StoppedOutsideClockSilencesTriggersButNotThePulses) {
    LUMETRA_REQUIRE_GPU();
    Image picture = Image::constantColor({0.3f, 0.5f, 0.7f, 1}).cropped({0, 0, 8, 4});
    std::vector<std::shared_ptr<Style>> triggers = {
        std::make_shared<BeatInvertKickStyle>(),  std::make_shared<BeatZoomPunchStyle>(),
        std::make_shared<BeatColorStrikeStyle>(), std::make_shared<BeatBlackoutDropStyle>(),
        std::make_shared<BeatSmearHitStyle>(),    std::make_shared<StrobeStyle>()};
    for (auto& style : triggers) {
        // Both contexts have time 0.01. This line shows that the trigger fires at that time by tap
        // tempo, so the silence on the next line is the clock's doing.
        EXPECT_NE(style->apply(picture, at(0.01)).node(), picture.node()) << style->id();
        EXPECT_EQ(style->apply(picture, stoppedClockAt(3.0)).node(), picture.node()) << style->id();
    }
    // On the beat the throb comes back whole; half way between, it splits, clock stopped or not.
    ChromaticThrobStyle throb;
    // The pulse is 0 at position 3.0 and 1 at 3.5.
    EXPECT_EQ(throb.apply(picture, stoppedClockAt(3.0)).node(), picture.node());
    EXPECT_NE(throb.apply(picture, stoppedClockAt(3.5)).node(), picture.node());
    PulsingThermalStyle thermal;
    const Rect frame{0, 0, 8, 4};
    // Pixels are compared here, because two different nodes could still render the same colours.
    EXPECT_NE(testing::renderRGBA8(thermal.apply(picture, stoppedClockAt(3.0)), frame),
              testing::renderRGBA8(thermal.apply(picture, stoppedClockAt(3.5)), frame));
}

TEST(BeatStyles, ZoomPunchScalesByTheFullZoomOnTheBeatAndIsGoneAfterTheHold) {
    LUMETRA_REQUIRE_GPU();
    // A bright column on opaque black; the hit is the picture zoomed 1.1 about the centre, at 0.7.
    std::vector<float> rgba(64 * 4 * 4, 0.0f);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 64; ++x) {
            float v = x >= 50 && x < 53 ? 1.0f : 0.0f;
            std::fill_n(rgba.begin() + (y * 64 + x) * 4, 3, v);
            rgba[std::size_t((y * 64 + x) * 4 + 3)] = 1;
        }
    }
    Image picture = testing::floatImage(64, 4, rgba);
    BeatZoomPunchStyle style;
    auto v = testing::renderFloat(style.apply(picture, at(0)), {0, 0, 64, 4});
    auto source = [&](double x) {  // the column, sampled between pixels as the zoom does
        double p = x - 0.5;
        // Pixel i has its centre at i + 0.5. For x = 50.2, p is 49.7, so i is 49 and f is 0.7, and
        // the result is 0.3 of column 49 plus 0.7 of column 50.
        int i = int(std::floor(p));
        double f = p - i;
        auto value = [&](int k) { return k >= 50 && k < 53 ? 1.0 : 0.0; };
        return value(i) * (1 - f) + value(i + 1) * f;
    };
    for (int x = 0; x < 64; ++x) {
        // Each output column looks back towards the centre at 32. Column 55 has its centre at 55.5
        // and reads from 32 + 23.5 / 1.1 = 53.36, still touching the bright column, so about 0.095
        // is expected there.
        double zoomed = source(32 + (x + 0.5 - 32) / 1.1);
        double expected = 0.7 * zoomed + 0.3 * source(x + 0.5);
        EXPECT_NEAR(v[std::size_t((64 + x) * 4)], expected, 2e-3) << "column " << x;
    }
    // A hold of 0.24 beats lasts 0.12 s, and its end already counts as over.
    EXPECT_EQ(style.apply(picture, at(0.12)).node(), picture.node());
    EXPECT_EQ(style.apply(picture, at(0.2)).node(), picture.node());
}

TEST(BeatStyles, HitsChangeThePictureAsTheirFormulasSay) {
    LUMETRA_REQUIRE_GPU();
    const Rect one{0, 0, 1, 1};
    Image picture = Image::constantColor({0.3f, 0.5f, 0.7f, 1}).cropped(one);
    // Captures picture by reference, so each later assignment to picture changes what the
    // following calls render.
    auto render = [&](Style& style, double t) {
        auto v = testing::renderFloat(style.apply(picture, at(t)), one);
        return std::array<double, 4>{v[0], v[1], v[2], v[3]};
    };
    auto expectPixel = [](std::array<double, 4> got, std::array<double, 4> want,
                          const std::string& what) {
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[c], want[c], 2e-3) << what << " channel " << c;
        }
    };

    BeatInvertKickStyle invert;  // 0.55 of the inverse over the picture, on the beat
    // Red is 0.385 + 0.135 = 0.52. Green stays at 0.5 because that is its own inverse.
    expectPixel(render(invert, 0), {0.55 * 0.7 + 0.45 * 0.3, 0.5, 0.55 * 0.3 + 0.45 * 0.7, 1},
                "invert kick");

    BeatColorStrikeStyle strike;  // only the warmth, on a grey picture
    strike.exposure = 0;
    strike.contrast = 0;
    picture = Image::constantColor({0.4f, 0.4f, 0.4f, 1}).cropped(one);
    // Warmth 1 lifts red from 0.4 to 0.5 and warmth -1 does the same to blue, while green rises to
    // 0.432 both ways.
    for (auto [warmth, r, g, b] :
         {std::array<double, 4>{-1, 0.4, 0.432, 0.5}, {0, 0.4, 0.4, 0.4}, {1, 0.5, 0.432, 0.4}}) {
        strike.warmth = warmth;
        expectPixel(render(strike, 0), {r, g, b, 1}, "warmth " + std::to_string(warmth));
    }

    // Strobe on the beat: white at 0.62 added, every component limited to 1.
    StrobeStyle strobe;
    picture = Image::constantColor({0.3f, 0.5f, 0.7f, 1}).cropped(one);
    // Red reaches 0.3 + 0.62 = 0.92, while green would reach 1.12 and is cut to 1.
    expectPixel(render(strobe, 0), {0.92, 1, 1, 1}, "strobe");
    for (double t : {0.0, 0.01, 0.2}) {
        strobe.intensity = 0;
        EXPECT_EQ(strobe.level(at(t)), 0) << t;
        strobe.intensity = 0.62;
        strobe.duty = 0;
        // Exactly 0, unlike BeatHitEnvelope, where duty 0 still leaves a very short hit.
        EXPECT_EQ(strobe.level(at(t)), 0) << "duty 0 never flashes, " << t;
        // Restored so that the next round tests intensity 0 with a duty that can flash, and so
        // that the check after the loop has duty 0.1.
        strobe.duty = 0.1;
    }
    // 0.0125 s is 0.025 beats, or 0.05 of the half-beat strobe interval, which is half of duty
    // 0.1.
    EXPECT_NEAR(strobe.level(at(0.0125)), 0.5 * 0.62, 1e-9) << "a linear fall";
}

TEST(BeatStyles, BlackoutDropKeepsItsBounds) {
    BeatBlackoutDropStyle drop;
    for (double desaturate : {0.45, 1.0, 3.0}) {
        drop.desaturate = desaturate;
        // Strengths above 1 drive the formulas into their limits. At 2.5 the contrast would be 1 -
        // 1.05 = -0.05 and is held at 0.15.
        for (double s : {0.002, 0.3, 0.62, 1.0, 2.5, 40.0}) {
            ColorControls c = drop.dropControls(s);
            EXPECT_DOUBLE_EQ(c.brightness, -0.7 * s);
            EXPECT_DOUBLE_EQ(c.contrast, std::max(1 - 0.42 * s, 0.15));
            EXPECT_DOUBLE_EQ(c.saturation, std::max(1 - s * desaturate, 0.0));
            EXPECT_GE(c.contrast, 0.15);
            EXPECT_GE(c.saturation, 0.0);
        }
    }
}

TEST(BeatStyles, SmearReachesItsLengthAlongTheAngle) {
    LUMETRA_REQUIRE_GPU();
    std::vector<float> rgba(64 * 4 * 4, 0.0f);
    for (int y = 0; y < 4; ++y) {
        std::fill_n(rgba.begin() + (y * 64 + 32) * 4, 4, 1.0f);
    }
    Image line = testing::floatImage(64, 4, rgba);
    BeatSmearHitStyle smear;        // mixed at 0.4, on the beat
    // The index follows the order of the parameter list, where the hidden "radius" stands at 2. A
    // parameter added before this one would make the line set a different value.
    smear.parameters()[3].set(16);  // "radiusUnits": 16 px at 1920, a tap per pixel
    auto v = testing::renderFloat(smear.apply(line, at(0)), {0, 0, 64, 4});
    // Taps from -16 to 16 make 33, and one of them meets the line, so the smear holds 1/33 and the
    // mix takes 0.4 of it.
    EXPECT_NEAR(v[std::size_t((64 + 40) * 4)], 0.4 / 33, 1e-4) << "8 px from the line";
    EXPECT_NEAR(v[std::size_t((64 + 32 - 16) * 4)], 0.4 / 33, 1e-4) << "at the reach";
    EXPECT_EQ(v[std::size_t((64 + 32 + 17) * 4)], 0.0f) << "beyond it";
    smear.angle = std::numbers::pi / 2;  // along the line: nothing moves
    auto along = testing::renderFloat(smear.apply(line, at(0)), {0, 0, 64, 4});
    EXPECT_EQ(along[std::size_t((64 + 40) * 4)], 0.0f);
    // The reach of 16 px is far more than the 4 rows, so full brightness also needs the edge rows
    // to carry on beyond the picture.
    EXPECT_NEAR(along[std::size_t((64 + 32) * 4)], 1.0, 1e-3);
}

}  // namespace
}  // namespace lumetra
