/*
 * Compares image filters drawn on the GPU with the same arithmetic done on the CPU: a
 * morphological maximum, a colour cube lookup, exposure, white balance and a grade that joins
 * several steps. Small float images go in, are rendered back as floats and are checked against
 * values worked out here. Pixels are premultiplied, so the references divide by alpha before the
 * colour arithmetic and multiply by it afterwards. The exposure and white balance checks share
 * decode and encode, which convert between display values and linear light.
 */
#include "Platform/Image/ColorCubeTable.h"
#include "Platform/Image/ImageFilters.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace lumetra {
namespace {

double decode(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of decode. Results above 1 are not clamped here, so callers that need the limit
// apply it themselves.
double encode(double l) {
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// A grey mask w × h (opaque), value v inside the rectangle, 0 elsewhere, rows bottom-up.
std::vector<float> squareMask(int w, int h, int x0, int y0, int x1, int y1) {
    std::vector<float> px(std::size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The right and upper bounds are exclusive: x0 = 20 and x1 = 30 light columns 20 to
            // 29.
            float v = x >= x0 && x < x1 && y >= y0 && y < y1 ? 1.0f : 0.0f;
            float* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 1;
        }
    }
    return px;
}

TEST(MorphologyMaximumTest, MatchesTheMaximumOverItsOctagonAndWidensASquareByTheRadius) {
    LUMETRA_REQUIRE_GPU();
    const int w = 64, h = 48;
    // A square and a lone pixel: the pixel shows the shape of the structuring element.
    std::vector<float> source = squareMask(w, h, 20, 14, 30, 24);
    for (int c = 0; c < 3; ++c) {
        // Alpha is already 1, so only the three colours are set. At the largest rounded radius,
        // 10, the square grows to column 39 and this pixel spreads down to column 40, so the two
        // shapes never overlap.
        source[(std::size_t(36) * w + 50) * 4 + std::size_t(c)] = 0.5f;
    }
    const Rect extent{0, 0, double(w), double(h)};
    for (double radius : {1.0, 3.0, 6.0, 10.4}) {
        const auto [axis, diagonal] = ImageFilters::morphologyMaximumReaches(radius);
        // Radii are rounded to whole pixels, so 10.4 behaves as 10.
        const int r = int(std::lround(radius));
        EXPECT_EQ(axis + 2 * diagonal, r) << "its reach along the axes is the radius";
        // The element: every sum of an axis, a vertical and two diagonal steps.
        std::set<std::pair<int, int>> element;
        // k steps along one diagonal and m along the other. With axis 1 and diagonal 1, the
        // largest dx is 1 + 1 + 1 = 3, reached only when a, k and m are all 1; dy is then b, from
        // −1 to 1, which is a flat side of the octagon. The set drops sums reached by several
        // routes.
        for (int a = -axis; a <= axis; ++a)
            for (int b = -axis; b <= axis; ++b)
                for (int k = -diagonal; k <= diagonal; ++k)
                    for (int m = -diagonal; m <= diagonal; ++m)
                        element.insert({a + k + m, b + k - m});
        Image grown = ImageFilters::morphologyMaximum(
            testing::floatImage(w, h, source).clampedToExtent(), radius);
        std::vector<float> got = testing::renderFloat(grown.cropped(extent), extent);
        ASSERT_EQ(got.size(), source.size());
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float expected = 0;
                for (auto [dx, dy] : element) {
                    // Reads outside the picture take the nearest edge pixel, matching the
                    // clampedToExtent() given to the filter.
                    int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                    expected = std::max(expected, source[(std::size_t(sy) * w + sx) * 4]);
                }
                // Mismatches are counted, so a bad radius gives one failure and not one for each
                // of the 3072 pixels.
                wrong += std::abs(got[(std::size_t(y) * w + x) * 4] - expected) > 1e-3f;
            }
        }
        EXPECT_EQ(wrong, 0) << "radius " << radius;
        // Along the middle row the square now spans 20 − r to 30 + r.
        auto at = [&](int x, int y) { return got[(std::size_t(y) * w + x) * 4]; };
        // Row 19 lies inside the square, so its full reach shows there. For r = 6 the lit columns
        // are 14 to 35, and columns 13 and 36 stay dark.
        EXPECT_EQ(at(20 - r, 19), 1.0f);
        EXPECT_EQ(at(19 - r, 19), 0.0f);
        EXPECT_EQ(at(29 + r, 19), 1.0f);
        EXPECT_EQ(at(30 + r, 19), 0.0f);
    }
    Image same = testing::floatImage(w, h, source);
    // Comparing nodes proves that the image comes back as it was, with no filter step added.
    EXPECT_EQ(ImageFilters::morphologyMaximum(same, 0.4).node(), same.node())
        << "below half a pixel";
}

// The C++ form of the cube lookup: trilinear over the cells, on straight colour.
std::array<double, 4> cubeReference(const std::vector<float>& cells, int d,
                                    std::array<double, 4> c) {
    std::array<double, 3> s{};
    // Colour is made straight before the lookup, and alpha 0 is treated as black to avoid dividing
    // by zero. With d = 5, a straight 0.6 lands at 2.4, between cells 2 and 3 with a fraction of
    // 0.4.
    for (int i = 0; i < 3; ++i)
        s[i] = std::clamp(c[3] > 0 ? c[i] / c[3] : 0.0, 0.0, 1.0) * (d - 1);
    std::array<int, 3> i0{}, i1{};
    std::array<double, 3> f{};
    for (int i = 0; i < 3; ++i) {
        i0[i] = int(std::floor(s[i]));
        // At full value the lower index is already d − 1, so the upper one is held there to stay
        // inside the table; its fraction is 0.
        i1[i] = std::min(i0[i] + 1, d - 1);
        f[i] = s[i] - i0[i];
    }
    std::array<double, 4> t{};
    // The three bits of corner choose the lower or upper cell in red, green and blue. The eight
    // weights add up to 1, and red varies fastest in the table.
    for (int corner = 0; corner < 8; ++corner) {
        int r = corner & 1 ? i1[0] : i0[0], g = corner & 2 ? i1[1] : i0[1],
            b = corner & 4 ? i1[2] : i0[2];
        double weight = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) *
                        (corner & 4 ? f[2] : 1 - f[2]);
        for (int k = 0; k < 4; ++k)
            t[k] += weight * cells[((std::size_t(b) * d + g) * d + r) * 4 + k];
    }
    // The table's alpha scales the pixel's own, and the straight table colour is premultiplied by
    // the product: 0.25 over a pixel of 0.5 gives 0.125.
    double a = std::clamp(t[3], 0.0, 1.0) * c[3];
    return {t[0] * a, t[1] * a, t[2] * a, a};
}

TEST(ColorCubeTest, MatchesATrilinearLookupOfTheTableAndLeavesWhatLiesBeneathWhereAlphaIsZero) {
    LUMETRA_REQUIRE_GPU();
    const int d = 5;
    std::vector<float> cells(std::size_t(d) * d * d * 4);
    for (int b = 0; b < d; ++b)
        for (int g = 0; g < d; ++g)
            for (int r = 0; r < d; ++r) {
                float* p = &cells[((std::size_t(b) * d + g) * d + r) * 4];
                // Each output colour follows a different input, one of them reversed, so swapped
                // axes or channels would show. Alpha alternates between neighbouring cells, so it
                // has to be interpolated too.
                p[0] = float(g) / (d - 1);
                p[1] = float(b) / (d - 1);
                p[2] = 1 - float(r) / (d - 1);
                p[3] = (r + g + b) % 2 ? 1.0f : 0.25f;
            }
    ColorCubeTable table;
    ASSERT_TRUE(table.upload(d, cells));
    // 16 × 4 colours spread over the cube, some half transparent.
    const int w = 16, h = 4;
    std::vector<float> source;
    for (int i = 0; i < w * h; ++i) {
        double a = i % 3 ? 1.0 : 0.5;
        // The multipliers are odd, so over 64 pixels each channel takes every step from 0 to 63
        // once, in a different order. Every third pixel has alpha 0.5 and is stored premultiplied.
        source.insert(source.end(),
                      {float(((i * 37) % 64) / 63.0 * a), float(((i * 11) % 64) / 63.0 * a),
                       float(((i * 5) % 64) / 63.0 * a), float(a)});
    }
    const Rect extent{0, 0, double(w), double(h)};
    auto got = testing::renderFloat(
        ImageFilters::colorCube(testing::floatImage(w, h, source), table), extent);
    ASSERT_EQ(got.size(), source.size());
    for (int i = 0; i < w * h; ++i) {
        auto expected = cubeReference(
            cells, d, {source[i * 4], source[i * 4 + 1], source[i * 4 + 2], source[i * 4 + 3]});
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[std::size_t(i) * 4 + k], expected[std::size_t(k)], 1.0 / 255)
                << i << ":" << k;
        }
    }

    // A table of alpha 0 everywhere over a layer: the layer shows through unchanged.
    std::vector<float> clear(cells.size(), 0);
    ASSERT_TRUE(table.upload(d, clear));
    Image beneath = Image::constantColor(Color{0.2f, 0.4f, 0.6f, 1}).cropped(extent);
    auto over =
        testing::renderFloat(ImageFilters::colorCube(testing::floatImage(w, h, source), table)
                                 .composited(CompositeMode::sourceOver, beneath),
                             extent);
    EXPECT_NEAR(over[0], 0.2, 1e-3);
    EXPECT_NEAR(over[2], 0.6, 1e-3);
    // A table of side 5 needs 5 × 5 × 5 × 4 = 500 floats.
    EXPECT_FALSE(table.upload(d, std::vector<float>(7))) << "the wrong number of cells";
}

TEST(LinearGradeFiltersTest, ExposureCountsStopsOfLinearLight) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 4, 1};
    // Greys in display values, one half transparent.
    std::vector<float> source{0.1f, 0.1f, 0.1f, 1, 0.3f, 0.3f, 0.3f, 1,
                              0.5f, 0.5f, 0.5f, 1, 0.2f, 0.2f, 0.2f, 0.5f};
    for (double ev : {1.0, -1.0, 0.5}) {
        auto got = testing::renderFloat(
            ImageFilters::exposureAdjust(testing::floatImage(4, 1, source), ev), extent);
        for (int i = 0; i < 4; ++i) {
            double a = source[i * 4 + 3];
            // Stops multiply linear light, and the result is limited to 1 before alpha returns.
            // The last pixel, 0.2 at alpha 0.5, is graded as 0.4.
            double expected = std::min(encode(decode(source[i * 4] / a) * std::exp2(ev)), 1.0) * a;
            EXPECT_NEAR(got[std::size_t(i) * 4], expected, 2e-3) << ev << " #" << i;
            EXPECT_NEAR(got[std::size_t(i) * 4 + 3], a, 1e-6);
        }
    }
    // +1 EV on display values 0.5 is linear 0.214 doubled, not 1.0.
    auto once = testing::renderFloat(
        ImageFilters::exposureAdjust(testing::floatImage(4, 1, source), 1), extent);
    // Index 8 is the red of the third pixel, the opaque 0.5.
    EXPECT_NEAR(decode(once[8]), 2 * decode(0.5), 2e-3);
}

TEST(LinearGradeFiltersTest, TemperatureAndTintCoolWarmAndTintAGreyCardKeepingItsLuminance) {
    using ImageFilters::whiteBalanceGains;
    const TemperatureAndTint target{6500, 0};
    auto gains = [&](double temperature, double tint) {
        return whiteBalanceGains({{temperature, tint}, target});
    };
    auto same = gains(6500, 0);
    for (double g : same)
        EXPECT_NEAR(g, 1, 1e-9);
    auto warm = gains(9500, 0);
    EXPECT_GT(warm[0], warm[2]) << "a bluer neutral warms the picture";
    auto cool = gains(3500, 0);
    EXPECT_LT(cool[0], cool[2]) << "a warmer neutral cools the picture";
    auto magenta = gains(6500, 50);
    EXPECT_LT(magenta[1], magenta[0]) << "a positive tint adds magenta";
    EXPECT_LT(magenta[1], magenta[2]);
    for (const auto& g : {warm, cool, magenta}) {
        // Luminance weights for linear red, green and blue add up to 1, so a grey keeps its
        // luminance when the weighted gains do as well.
        EXPECT_NEAR(0.2126 * g[0] + 0.7152 * g[1] + 0.0722 * g[2], 1, 1e-9)
            << "a grey keeps its luminance";
    }
    // A temperature that is not a number gives gains of 1, leaving the colours alone.
    auto broken = whiteBalanceGains({{std::nan(""), 0}, target});
    EXPECT_EQ(broken, (std::array<double, 3>{1, 1, 1}));

    // Required only from here on, so the gains above are checked on machines without a GPU as
    // well.
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 1, 1};
    Image grey = testing::floatImage(1, 1, {0.5f, 0.5f, 0.5f, 1});
    auto card =
        testing::renderFloat(ImageFilters::temperatureAndTint(grey, {{9500, 0}, target}), extent);
    // The gains act on linear light, so the grey is decoded, scaled and encoded again.
    EXPECT_NEAR(card[0], encode(decode(0.5) * warm[0]), 2e-3);
    EXPECT_NEAR(card[2], encode(decode(0.5) * warm[2]), 2e-3);
    EXPECT_GT(card[0], card[2]);
}

TEST(LinearGradeFiltersTest, TheOnePassGradeIsTheThreeFiltersInTurn) {
    LUMETRA_REQUIRE_GPU();
    const Rect extent{0, 0, 3, 1};
    std::vector<float> source{0.9f, 0.2f, 0.4f, 1, 0.1f, 0.6f, 0.3f, 1, 0.35f, 0.3f, 0.05f, 0.5f};
    Image image = testing::floatImage(3, 1, source);
    const WhiteBalanceShift shift{{4000, -20}, {6500, 0}};
    const ColorControls controls{1.4, 0.05, 1.2};
    // The order matters: exposure first, then white balance, then the colour controls. The third
    // pixel is half transparent, so the joined form must handle premultiplied colour in the same
    // way.
    auto chained = testing::renderFloat(
        ImageFilters::colorControls(
            ImageFilters::temperatureAndTint(ImageFilters::exposureAdjust(image, 0.7), shift),
            controls),
        extent);
    auto fused =
        testing::renderFloat(ImageFilters::gradedInOnePass(image, 0.7, shift, controls), extent);
    ASSERT_EQ(chained.size(), fused.size());
    for (std::size_t i = 0; i < fused.size(); ++i) {
        EXPECT_NEAR(fused[i], chained[i], 2e-3) << i;
    }
    // With no step asked for, the input's own node comes back.
    EXPECT_EQ(ImageFilters::gradedInOnePass(image, std::nullopt, std::nullopt, std::nullopt).node(),
              image.node());
}

}  // namespace
}  // namespace lumetra
