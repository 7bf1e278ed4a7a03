#include "Styles/BloomStyle.h"
#include "Styles/FilmGrainStyle.h"
#include "Styles/GeometricStyle.h"
#include "Styles/UnitScale.h"
#include "TestSupport/BuiltinStyleList.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace lumetra {
namespace {

// Whole output frames, of which small windows are rendered: the styles see the real extents
// and unit scales, the renders stay small. At the centre, where the folds, the zoom, the
// kaleidoscope and the person are.
struct Frame {
    double width, height;
    Rect window;
};
const Frame hd{1920, 1080, {928, 500, 40, 40}};
const Frame uhd{3840, 2160, {1856, 1000, 80, 80}};

StyleContext contextFor(const Frame& f, double time) {
    StyleContext ctx;
    ctx.time = time;
    ctx.unitScale = unitScale(f.width);
    ctx.personMask = testing::cameraLikeMask(f.width, f.height);
    return ctx;
}

// The means of the n × n blocks of a square window w pixels wide.
std::vector<double> blockMeans(const std::vector<double>& v, int w, int n) {
    int m = w / n;
    std::vector<double> out(std::size_t(m * m * 4), 0.0);
    for (int y = 0; y < m * n; ++y) {
        for (int x = 0; x < m * n; ++x) {
            for (int c = 0; c < 4; ++c) {
                out[std::size_t(((y / n) * m + x / n) * 4 + c)] +=
                    v[std::size_t((y * w + x) * 4 + c)] / (n * n);
            }
        }
    }
    return out;
}

double meanError(const std::vector<double>& a, const std::vector<double>& b) {
    double error = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        error += std::abs(a[k] - b[k]);
    }
    return error / double(a.size());
}

// The picture of every style keeps the frame at both widths (what a style draws at its size is
// the unit-sized styles' test below; the steady-frame test renders every style).
TEST(StyleSizes, EveryStyleKeepsTheFrameAt1920And3840) {
    LUMETRA_REQUIRE_GPU();  // the palette map compiles its kernel
    for (const auto& entry : testing::builtinStyles()) {
        auto style = entry.make();
        for (const Frame& f : {hd, uhd}) {
            Image styled =
                style->apply(testing::cameraLikePicture(f.width, f.height), contextFor(f, 0.02));
            EXPECT_EQ(styled.extent(), (Rect{0, 0, f.width, f.height})) << entry.id;
        }
    }
}

// The styles sized in units: at 3840 the same look as at 1920, twice as large.
const std::vector<std::string_view> unitSized = {
    "bloom",         "halftone",       "person-blur",   "beat-smear-hit", "chromatic-throb",
    "floating-dust", "cinematic-dust", "ash-particles", "embers"};

TEST(StyleSizes, UnitSizedStylesLookTheSameAt1920And3840) {
    LUMETRA_REQUIRE_GPU();
    for (const auto& entry : testing::builtinStyles()) {
        if (std::find(unitSized.begin(), unitSized.end(), entry.id) == unitSized.end()) {
            continue;
        }
        auto style = entry.make();
        // Just after the beat (the smear fires); the throb a quarter beat later, when it is wide.
        double time = entry.id == "chromatic-throb" ? 0.14 : 0.02;
        std::vector<double> renders[2];
        for (int i = 0; i < 2; ++i) {
            const Frame& f = i ? uhd : hd;
            Image picture = testing::cameraLikePicture(f.width, f.height);
            auto v = testing::renderFloat(style->apply(picture, contextFor(f, time)), f.window);
            renders[i].assign(v.begin(), v.end());
        }
        // The 3840 window with each 2 × 2 block averaged is the 1920 window.
        auto small = blockMeans(renders[1], 80, 2);
        if (entry.id == "halftone") {
            // Its dots are a few pixels wide: the averaged blocks smooth their edges where the
            // 1920 render samples them once. Compare each cell's coverage.
            EXPECT_LT(meanError(blockMeans(small, 40, 8), blockMeans(renders[0], 40, 8)), 1.0 / 255)
                << entry.id;
            continue;
        }
        EXPECT_LT(meanError(small, renders[0]), 0.5 / 255) << entry.id;
    }
}

TEST(StyleSizes, BloomRadiusFollowsTheWidthUntilAPixelValueIsSet) {
    LUMETRA_REQUIRE_GPU();
    // A vertical line; the glow across it on the middle row is the Gaussian of the radius.
    const int w = 321, h = 201;
    std::vector<float> rgba(std::size_t(w * h * 4), 0.0f);
    for (int y = 0; y < h; ++y) {
        std::fill_n(rgba.begin() + (y * w + w / 2) * 4, 4, 1.0f);
    }
    Image line = testing::floatImage(w, h, rgba);
    auto measuredSigma = [&](BloomStyle& style, double frameWidth) {
        StyleContext ctx;
        ctx.unitScale = unitScale(frameWidth);
        auto v = testing::renderFloat(style.apply(line, ctx), {0, h / 2, double(w), 1});
        // The Gaussian's second moment over the glow on both sides of the line.
        double moment = 0, total = 0;
        for (int x = 0; x < w; ++x) {
            double d = x - w / 2;
            double g = x == w / 2 ? 0 : v[std::size_t(x * 4)];
            moment += g * d * d;
            total += g;
        }
        return std::sqrt(moment / total);
    };
    BloomStyle bloom;
    EXPECT_NEAR(measuredSigma(bloom, 3840), 24, 1.5);
    EXPECT_NEAR(measuredSigma(bloom, 960), 6, 0.6);
    auto params = bloom.parameters();
    params[0].set(12);  // "radius" to the units value: nothing changes
    EXPECT_FALSE(bloom.radiusValue.legacyPixels());
    params[0].set(9);  // a pixel value: the same at every width
    EXPECT_NEAR(measuredSigma(bloom, 3840), 9, 0.8);
    EXPECT_NEAR(measuredSigma(bloom, 960), 9, 0.8);
    params[1].set(12);  // the units again
    EXPECT_NEAR(measuredSigma(bloom, 3840), 24, 1.5);
}

TEST(StyleSizes, FilmGrainKeepsItsPixelScale) {
    LUMETRA_REQUIRE_GPU();
    FilmGrainStyle grain;
    const Rect window{300, 200, 24, 24};
    std::vector<std::uint8_t> renders[2];
    for (int i = 0; i < 2; ++i) {
        const Frame& f = i ? uhd : hd;
        Image grey = Image::constantColor({0.5f, 0.5f, 0.5f, 1}).cropped({0, 0, f.width, f.height});
        renders[i] = testing::renderRGBA8(grain.apply(grey, contextFor(f, 3.25)), window);
    }
    EXPECT_EQ(renders[0], renders[1]) << "the same grain on the same pixels at both widths";
    std::set<std::uint8_t> levels(renders[0].begin(), renders[0].end());
    EXPECT_GT(levels.size(), 3u) << "there is grain";
}

}  // namespace
}  // namespace lumetra
