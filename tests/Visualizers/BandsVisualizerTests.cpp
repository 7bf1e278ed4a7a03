/*
 * Checks the signal BandsVisualizer draws, then the pixels it makes of it. The first test compares
 * drawnSignal with plain numbers and needs no GPU. The ring test gives the same signal to
 * ringPixel, which repeats the ring formula in double precision, and compares the rendered pixels
 * with it through worstDifference. The bar test needs no formula and counts lit pixels instead.
 * The frames all start from silentFrame, so a test sets just the inputs it is about.
 */
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"
#include "Visualizers/BandsVisualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::setParameter;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// 120 bpm on the tap tempo, an idle clock and no audio, `seconds` after the beat anchor.
VisualizerFrame silentFrame(double seconds, Rect extent = {0, 0, 48, 48}) {
    // At 120 bpm a beat lasts 0.5 s, so `seconds` 0.25 is half a beat and 1.0 is two whole beats.
    VisualizerFrame frame;
    frame.extent = extent;
    frame.bpm = 120;
    frame.beatAnchorTime = 3;
    frame.time = 3 + seconds;
    return frame;
}

TEST(BandsVisualizerTest, DrawsTheAudioOrWithoutItABeatPatternOfTheTempo) {
    struct Case {
        const char* what;
        VisualizerFrame frame;
        AudioFrame expected;
    };
    // The clock stands at phase 0.75 while the tap tempo gives 0.5, so the result shows which of
    // them was used. The expected values fit falling powers of the phase: low (1 - 0.75)^3 =
    // 0.015625, onset the square of that, and mid, at twice the beat rate, 0.7 * 0.5^3 = 0.0875.
    VisualizerFrame clockLed = silentFrame(0.25);
    clockLed.clock.isActive = true;
    clockLed.clock.positionBeats = 7.75;
    VisualizerFrame withAudio = silentFrame(0.25);
    withAudio.audio = AudioFrame{0.3, 0.9, 0.2, 0.1, 0.6};
    VisualizerFrame brokenAudio = silentFrame(0.25);
    // NaN and infinity both have to become 0, each in its own field only: low keeps its 0.9.
    brokenAudio.audio = AudioFrame{nan, 0.9, nan, std::numeric_limits<double>::infinity(), nan};
    VisualizerFrame lost = silentFrame(0.25);
    // A NaN time gives no phase; the values expected are those of a whole beat.
    lost.time = nan;
    for (const Case& c : {
             Case{"half a beat after the anchor",
                  silentFrame(0.25),
                  {0.7, 0.125, 0.7, 0.5, 0.015625}},
             Case{"on the beat", silentFrame(1.0), {1, 1, 0.7, 0.5, 1}},
             Case{"an active clock leads",
                  clockLed,
                  {0.5, 0.015625, 0.0875, 0.5, 0.015625 * 0.015625}},
             Case{"audio as it is", withAudio, {0.3, 0.9, 0.2, 0.1, 0.6}},
             Case{"a band that is not finite counts as 0", brokenAudio, {0, 0.9, 0, 0, 0}},
             Case{"a time that is not a number", lost, {1, 1, 0.7, 0.5, 1}},
         }) {
        AudioFrame got = BandsVisualizer::drawnSignal(c.frame);
        // EXPECT_NEAR fails when a value is NaN, so these lines also demand finite results.
        EXPECT_NEAR(got.level, c.expected.level, 1e-12) << c.what;
        EXPECT_NEAR(got.low, c.expected.low, 1e-12) << c.what;
        EXPECT_NEAR(got.mid, c.expected.mid, 1e-12) << c.what;
        EXPECT_NEAR(got.high, c.expected.high, 1e-12) << c.what;
        EXPECT_NEAR(got.onset, c.expected.onset, 1e-12) << c.what;
    }
}

double smoothstep(double a, double b, double x) {
    // Needs a != b. ringPixel passes 0.6 * hw and hw, which differ because hw is positive.
    double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The rings as the kernel draws them, at the pixel centre (x + 0.5, y + 0.5).
std::array<int, 4> ringPixel(double w, double h, int x, int y, AudioFrame s, double thickness,
                             double colorAmount, double brightness) {
    const double bandColors[3][3] = {{1.0, 0.26, 0.18}, {0.25, 0.95, 0.45}, {0.30, 0.62, 1.0}};
    // Distances are in units of half the shorter side, which keeps the rings round in a wide
    // frame; at 64 × 48 the unit is 24 pixels. The lower bound of 1 avoids a division by zero for
    // an empty frame.
    double px = (x + 0.5 - 0.5 * w) / (0.5 * std::max(std::min(w, h), 1.0));
    double py = (y + 0.5 - 0.5 * h) / (0.5 * std::max(std::min(w, h), 1.0));
    double r = std::hypot(px, py);
    double bands[3] = {std::clamp(s.low, 0.0, 1.0), std::clamp(s.mid, 0.0, 1.0),
                       std::clamp(s.high, 0.0, 1.0)};
    double color[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        double v = bands[i];
        // At rest the rings lie at 0.24, 0.48 and 0.72; the onset pushes the low one only. Low
        // 0.125 with onset 0.015625 gives 0.24 + 0.0175 + 0.00125 = 0.25875, about 6.2 pixels at a
        // height of 48.
        double radius = 0.24 + 0.24 * i + v * 0.14 + (i == 0 ? s.onset * 0.08 : 0.0);
        // Half the line width, growing with the band. At thickness 0.55 and v 0.125 it is 0.0384 *
        // 0.675 = 0.0259, about 0.6 pixel at a height of 48.
        double hw = (0.012 + (0.06 - 0.012) * thickness) * (0.55 + v);
        double d = std::abs(r - radius);
        double ring = 1 - smoothstep(0.6 * hw, hw, d);
        double glow = std::exp(-d * d / (hw * hw * 6)) * 0.35;
        // A silent band keeps its ring at 0.35 of full strength but loses its glow.
        double intensity = (ring * (0.35 + 0.65 * v) + glow * v) * brightness;
        for (int k = 0; k < 3; ++k) {
            // A colorAmount of 0 gives white and 1 the full band colour. The rings add up, hence
            // the clamp below.
            color[k] += (1 + (bandColors[i][k] - 1) * colorAmount) * intensity;
        }
    }
    std::array<int, 4> out{};
    for (int k = 0; k < 3; ++k) {
        out[std::size_t(k)] = int(std::lround(std::clamp(color[k], 0.0, 1.0) * 255));
    }
    // With the brightest channel as alpha no colour exceeds it, as premultiplied pixels require.
    out[3] = std::max({out[0], out[1], out[2]});
    return out;
}

int worstDifference(const std::vector<std::uint8_t>& pixels, int w, int h, AudioFrame signal,
                    double thickness, double colorAmount) {
    // Returns the largest error instead of checking each pixel, because the caller expects a match
    // for rings and a mismatch for bars.
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto got = testing::pixelAt(pixels, w, h, x, y);
            auto expected = ringPixel(w, h, x, y, signal, thickness, colorAmount, 1);
            for (std::size_t c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(got[c] - expected[c]));
            }
        }
    }
    return worst;
}

TEST(BandsVisualizerTest, RingsSitAtTheRadiiOfTheDrawnBandsAndShapeRoundsHalfUp) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 64, 48};
    // Half a beat after the anchor: low 0.125, mid 0.7, high 0.5, onset 0.015625.
    const AudioFrame signal = BandsVisualizer::drawnSignal(silentFrame(0.25, extent));
    struct Case {
        double shape;
        double colorAmount;
        bool rings;
    };
    for (const Case& c :
         {Case{1, 1, true}, Case{0.5, 0, true}, Case{2, 1, true}, Case{0.49, 1, false}}) {
        BandsVisualizer bands;
        setParameter(bands, "shape", c.shape);
        setParameter(bands, "colorAmount", c.colorAmount);
        auto layer = bands.render(silentFrame(0.25, extent));
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->extent(), extent);
        auto pixels = testing::renderRGBA8(*layer, extent);
        // The test sets neither thickness nor brightness, so 0.55 here and the 1 in
        // worstDifference must equal the visualizer's defaults.
        int worst = worstDifference(pixels, 64, 48, signal, 0.55, c.colorAmount);
        if (c.rings) {
            EXPECT_LE(worst, 2) << "shape " << c.shape << " colour " << c.colorAmount;
        } else {
            EXPECT_GT(worst, 100) << "shape 0.49 draws bars";
        }
    }
}

TEST(BandsVisualizerTest, BarsRiseWithTheirBandAndStayDownAtGainZero) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 96, 64};
    // Counts pixels, not columns: those with any alpha at x in [from, to).
    auto litColumns = [&](BandsVisualizer& bands, AudioFrame audio, int from, int to) {
        VisualizerFrame frame = silentFrame(0.3, extent);
        frame.audio = audio;
        auto layer = bands.render(frame);
        EXPECT_TRUE(layer);
        auto pixels = testing::renderRGBA8(*layer, extent);
        int lit = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = from; x < to; ++x) {
                lit += testing::pixelAt(pixels, 96, 64, x, y)[3] > 0 ? 1 : 0;
            }
        }
        return lit;
    };
    BandsVisualizer bands;
    // The fields are level, low, mid, high and onset. The ranges compared are the outer quarters
    // of the 96 columns.
    const AudioFrame bass{1, 1, 0, 0, 0};
    EXPECT_GT(litColumns(bands, bass, 0, 24), 4 * litColumns(bands, bass, 72, 96))
        << "a strong low band raises the left bars";
    const AudioFrame treble{1, 0, 0, 1, 0};
    EXPECT_GT(litColumns(bands, treble, 72, 96), 4 * litColumns(bands, treble, 0, 24));
    // The gain stays set on `bands`, so this case has to come last.
    setParameter(bands, "gain", 0);
    EXPECT_EQ(litColumns(bands, bass, 0, 96), 0) << "every bar at its bottom line, no cap";
}

}  // namespace
}  // namespace lumetra
