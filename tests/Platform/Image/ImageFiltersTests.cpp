/*
 * Checks the image filters by drawing small pictures and comparing them with formulas evaluated on
 * the CPU, or with properties the result must have, such as symmetry, number of levels or mean.
 * Reference formulas take straight colour, while pictures are uploaded and read back
 * premultiplied, so the tests multiply by alpha or use opaque pictures, where the two agree. Tests
 * with fine tolerances read floats, the others 8-bit values. A few compare graph nodes to show
 * that a filter with nothing to do hands back its input. The sharing test reads the renderer's
 * counters before and after one drawing.
 */
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageRenderer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace lumetra {
namespace {

using Straight = std::array<double, 4>;  // straight colour and alpha

// The weights add up to 1, so a grey returns its own value. Expects straight colour; alpha is
// ignored.
double luma(const Straight& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// Straight colours over the range, a translucent pair and a transparent pixel.
const std::vector<Straight> samples = {
    {0.9, 0.2, 0.1, 1}, {0.1, 0.5, 0.9, 1},   {0.5, 0.5, 0.5, 1},    {1, 1, 1, 1},
    {0, 0, 0, 1},       {0.6, 0.3, 0.8, 0.5}, {0.2, 0.9, 0.4, 0.25}, {0, 0, 0, 0},
};

// Puts sample i at pixel (i, 0), so a pixel's x finds its reference colour again. Colours are
// multiplied by alpha for the upload: {0.6, 0.3, 0.8, 0.5} is stored as (0.3, 0.15, 0.4, 0.5).
Image sampleRow() {
    std::vector<float> rgba;
    for (const auto& s : samples) {
        rgba.insert(rgba.end(),
                    {float(s[0] * s[3]), float(s[1] * s[3]), float(s[2] * s[3]), float(s[3])});
    }
    return testing::floatImage(int(samples.size()), 1, rgba);
}

// Pairs a filter with the same formula on the CPU. The reference maps straight red, green and blue
// and has no alpha, because the test expects these filters to leave alpha alone.
struct ColourCase {
    const char* what;
    std::function<Image(const Image&)> filter;
    std::function<std::array<double, 3>(const std::array<double, 3>&)> reference;
};

// Saturation moves a channel away from or towards the luma, contrast then stretches it about 0.5,
// and brightness is added last. Red of {0.9, 0.2, 0.1} with 0.3 / 0.1 / 1.4: luma 0.342, then
// 0.509, then 0.013 + 0.5 + 0.1 = 0.613.
std::array<double, 3> controlsReference(const std::array<double, 3>& s, double saturation,
                                        double brightness, double contrast) {
    double l = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
    std::array<double, 3> out;
    for (int i = 0; i < 3; ++i) {
        double v = l + (s[std::size_t(i)] - l) * saturation;
        // Clamping comes once, at the end. Limiting the saturated value earlier would change the
        // result whenever contrast below 1 brings it back into range.
        out[std::size_t(i)] = std::clamp((v - 0.5) * contrast + 0.5 + brightness, 0.0, 1.0);
    }
    return out;
}

TEST(ImageFiltersTest, ColourFiltersMatchTheirFormulasOnStraightColour) {
    LUMETRA_REQUIRE_GPU();
    // Cuts 0 to 1 into n equal bands and spreads their indices over the full range. With n = 3,
    // 0.5 gives floor(1.5) = 1 and so 1 / 2. The min is for an input of 1, whose floor is 3, one
    // past the last band.
    auto posterize = [](int n) {
        return [n](const std::array<double, 3>& s) {
            std::array<double, 3> out;
            for (int i = 0; i < 3; ++i) {
                out[std::size_t(i)] =
                    std::min(std::floor(s[std::size_t(i)] * n), n - 1.0) / (n - 1);
            }
            return out;
        };
    };
    auto sepia = [](double intensity) {
        return [intensity](const std::array<double, 3>& s) {
            const double m[3][3] = {
                {0.393, 0.769, 0.189}, {0.349, 0.686, 0.168}, {0.272, 0.534, 0.131}};
            std::array<double, 3> out;
            for (int i = 0; i < 3; ++i) {
                // The toned value is limited to 1 before it is mixed with the original. White sums
                // to 1.351 in red and is cut to 1; its blue is 0.937, which at intensity 0.6
                // becomes 1 - 0.063 × 0.6 = 0.962.
                double t = std::min(m[i][0] * s[0] + m[i][1] * s[1] + m[i][2] * s[2], 1.0);
                out[std::size_t(i)] = s[std::size_t(i)] + (t - s[std::size_t(i)]) * intensity;
            }
            return out;
        };
    };
    // The settings lie on both sides of neutral, so results pass both ends of the range. A
    // fractional level count of 6.4 must behave as 6.
    const ColourCase cases[] = {
        {"controls 0.3 / +0.1 / 1.4",
         [](const Image& i) {
             return ImageFilters::colorControls(i, {0.3, 0.1, 1.4});
         },
         [](const auto& s) { return controlsReference(s, 0.3, 0.1, 1.4); }},
        {"controls 1.8 / -0.2 / 0.6",
         [](const Image& i) {
             return ImageFilters::colorControls(i, {1.8, -0.2, 0.6});
         },
         [](const auto& s) { return controlsReference(s, 1.8, -0.2, 0.6); }},
        {"controls 0 / 0 / 1",
         [](const Image& i) {
             return ImageFilters::colorControls(i, {0, 0, 1});
         },
         [](const auto& s) { return controlsReference(s, 0, 0, 1); }},
        {"invert", [](const Image& i) { return ImageFilters::colorInvert(i); },
         [](const auto& s) {
             return std::array<double, 3>{1 - s[0], 1 - s[1], 1 - s[2]};
         }},
        {"sepia 0.6", [](const Image& i) { return ImageFilters::sepiaTone(i, 0.6); }, sepia(0.6)},
        {"sepia 1", [](const Image& i) { return ImageFilters::sepiaTone(i, 1); }, sepia(1)},
        {"posterize 3", [](const Image& i) { return ImageFilters::colorPosterize(i, 3); },
         posterize(3)},
        {"posterize 6.4", [](const Image& i) { return ImageFilters::colorPosterize(i, 6.4); },
         posterize(6)},
    };
    int w = int(samples.size());
    for (const auto& c : cases) {
        auto p = testing::renderRGBA8(c.filter(sampleRow()), {0, 0, double(w), 1});
        for (int x = 0; x < w; ++x) {
            const Straight& s = samples[std::size_t(x)];
            auto expected = c.reference({s[0], s[1], s[2]});
            auto got = testing::pixelAt(p, w, 1, x, 0);
            for (int ch = 0; ch < 3; ++ch) {
                // The reference is multiplied by alpha to match the read-back. Inverting red 0.6
                // at alpha 0.5 must give 0.4 × 0.5 × 255 = 51, whereas a filter working on the
                // premultiplied 0.3 would give about 178. The transparent sample must stay 0 even
                // where its straight colour inverts to white.
                double want = std::round(expected[std::size_t(ch)] * s[3] * 255);
                EXPECT_LE(std::abs(got[std::size_t(ch)] - want), 1)
                    << c.what << " pixel " << x << " channel " << ch;
            }
            EXPECT_LE(std::abs(got[3] - std::round(s[3] * 255)), 1) << c.what << " alpha " << x;
        }
    }
}

TEST(ImageFiltersTest, PosterizedRampHasExactlyTheLevelsAsked) {
    LUMETRA_REQUIRE_GPU();
    std::vector<float> ramp;
    for (int x = 0; x < 256; ++x) {
        // Steps of 1/255 cover all 8-bit values. Green runs the other way, so the channels have to
        // be quantised independently.
        float v = float(x) / 255.0f;
        ramp.insert(ramp.end(), {v, 1 - v, v, 1});
    }
    Image image = testing::floatImage(256, 1, ramp);
    for (int levels : {2, 3, 6, 12}) {
        auto p = testing::renderRGBA8(ImageFilters::colorPosterize(image, levels), {0, 0, 256, 1});
        for (int ch = 0; ch < 3; ++ch) {
            // Collects the distinct outputs of one channel. As many values as levels means that
            // nothing in between appears, and the first and last show that the levels span 0 to
            // 255.
            std::set<int> values;
            for (int x = 0; x < 256; ++x) {
                values.insert(testing::pixelAt(p, 256, 1, x, 0)[std::size_t(ch)]);
            }
            EXPECT_EQ(values.size(), std::size_t(levels)) << levels << " levels, channel " << ch;
            EXPECT_EQ(*values.begin(), 0);
            EXPECT_EQ(*values.rbegin(), 255);
        }
    }
}

// An asymmetric 32 × 32 picture: no two of its pixels are mirror or turned images of another.
Image asymmetricPicture() {
    // Red grows with x and green with y by 1/31, about 8 steps of 255 per pixel. That is more than
    // the tolerance of 2 used below, so a pixel taken from the wrong column or row is noticed.
    std::vector<float> rgba;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            rgba.insert(rgba.end(),
                        {float(x) / 31, float(y) / 31, float((x * 7 + y * 3) % 11) / 10, 1});
        }
    }
    return testing::floatImage(32, 32, rgba);
}

TEST(ImageFiltersTest, KaleidoscopeIsUnchangedByATurnOfOneWedgeAndMirroredAcrossEachEdge) {
    LUMETRA_REQUIRE_GPU();
    Image picture = asymmetricPicture();
    auto in = testing::renderRGBA8(picture, {0, 0, 32, 32});
    // Returns a verdict instead of failing, so that mismatches over the whole picture add up to
    // one number and one message.
    auto near = [](const std::array<int, 4>& a, const std::array<int, 4>& b) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(a[c] - b[c]) > 2) {
                return false;
            }
        }
        return true;
    };
    // Pixel (x, y) about the centre (16, 16) turned by a quarter is (31 − y, x); mirrored across
    // the horizontal line (x, 31 − y), across the vertical one (31 − x, y), across the
    // diagonal (y, x).
    struct Case {
        int count;
        double angle;
        bool horizontalEdge, verticalEdge, diagonalEdge;
    };
    for (const Case& c : {Case{4, 0, true, true, false}, Case{8, 0, true, true, true},
                          Case{4, std::numbers::pi / 4, false, false, true}}) {
        auto out = testing::renderRGBA8(
            ImageFilters::kaleidoscope(picture, c.count, {16, 16}, c.angle), {0, 0, 32, 32});
        int mismatches = 0, sectorPixels = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                auto p = testing::pixelAt(out, 32, 32, x, y);
                // A quarter turn is one wedge of 2π / count for count 4 and two for count 8, so it
                // must map the result onto itself in all the cases. It also maps pixel centres
                // onto pixel centres, so no interpolation blurs the comparison.
                mismatches += !near(p, testing::pixelAt(out, 32, 32, 31 - y, x));
                mismatches +=
                    c.horizontalEdge && !near(p, testing::pixelAt(out, 32, 32, x, 31 - y));
                mismatches += c.verticalEdge && !near(p, testing::pixelAt(out, 32, 32, 31 - x, y));
                mismatches += c.diagonalEdge && !near(p, testing::pixelAt(out, 32, 32, y, x));
                // The sector from the angle keeps the picture as it is.
                double theta = std::atan2(y + 0.5 - 16, x + 0.5 - 16) - c.angle;
                // Half a wedge, π / count wide, shows the source unchanged. The margin of 0.05
                // radians keeps out pixels on its two edges, where samples may mix with the
                // mirrored side.
                if (theta > 0.05 && theta < std::numbers::pi / c.count - 0.05) {
                    ++sectorPixels;
                    mismatches += !near(p, testing::pixelAt(in, 32, 32, x, y));
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "count " << c.count << " angle " << c.angle;
        // Guards the sector check against passing because hardly any pixel fell inside the
        // margins.
        EXPECT_GT(sectorPixels, 20);
    }
    // No wedges means no effect: the same node comes back, so no drawing step is added.
    EXPECT_EQ(ImageFilters::kaleidoscope(picture, 0, {16, 16}).node(), picture.node());
}

TEST(ImageFiltersTest, MotionBlurSpreadsAPointAlongTheAngleOnly) {
    LUMETRA_REQUIRE_GPU();
    for (bool vertical : {false, true}) {
        // The long side lies along the blur. Both sides are odd, so the point sits exactly in the
        // middle, at 16 along and 4 across.
        int w = vertical ? 9 : 33, h = vertical ? 33 : 9;
        std::vector<float> point(std::size_t(w * h * 4), 0.0f);
        int px = w / 2, py = h / 2;
        std::fill_n(point.begin() + (py * w + px) * 4, 4, 1.0f);
        Image blurred = ImageFilters::motionBlur(testing::floatImage(w, h, point), 4,
                                                 vertical ? std::numbers::pi / 2 : 0);
        // A radius of 4 extends the picture by 4 at both ends of the direction, 33 + 8 = 41, and
        // not at all across it.
        EXPECT_EQ(blurred.extent(), vertical ? (Rect{0, -4, 9, 41}) : (Rect{-4, 0, 41, 9}));
        auto v = testing::renderFloat(blurred, {0, 0, double(w), double(h)});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int along = vertical ? y - py : x - px;
                // The point spreads evenly over 4 + 1 + 4 = 9 pixels, each holding 1/9, so their
                // sum is still 1. Horizontally that is x 12 to 20 on row 4. All other pixels must
                // stay empty, which rules out spreading sideways.
                bool onPath = (vertical ? x == px : y == py) && std::abs(along) <= 4;
                EXPECT_NEAR(v[std::size_t((y * w + x) * 4 + 3)], onPath ? 1.0 / 9 : 0.0, 1e-4)
                    << (vertical ? "vertical" : "horizontal") << " at " << x << ", " << y;
            }
        }
    }
}

TEST(ImageFiltersTest, BloomAddsAGaussianHaloAndIntensityZeroChangesNothing) {
    LUMETRA_REQUIRE_GPU();
    // A vertical line, tall enough that only the spread across it shows on its middle row.
    std::vector<float> rgba(129 * 61 * 4, 0.0f);
    for (int y = 0; y < 61; ++y) {
        std::fill_n(rgba.begin() + (y * 129 + 64) * 4, 4, 1.0f);
    }
    Image line = testing::floatImage(129, 61, rgba);
    for (double sigma : {2.0, 8.0}) {
        // Draws the middle row alone, so v holds 129 pixels and the line is at index 64 × 4.
        auto v = testing::renderFloat(ImageFilters::bloom(line, sigma, 1.0), {0, 30, 129, 1});
        // Blurring a long line one pixel wide leaves a one-dimensional Gaussian across it, whose
        // height is 1 / (√(2π) σ): about 0.2 for sigma 2 and 0.05 for sigma 8.
        double peak = 1 / (std::sqrt(2 * std::numbers::pi) * sigma);
        // Starts beside the line, because at distance 0 the original white hides the glow. At 2.5
        // sigma the profile has dropped to about 4 % of its peak.
        for (int d = 1; d <= int(2.5 * sigma); ++d) {
            // Wide blurs run on halved pictures, whose 2 × 2 means move a one-pixel line by up
            // to half a block one way or the other: the two sides together show the profile.
            double expected = peak * std::exp(-d * d / (2 * sigma * sigma));
            double mean = (v[std::size_t((64 + d) * 4)] + v[std::size_t((64 - d) * 4)]) / 2;
            EXPECT_NEAR(mean, expected, 0.05 * peak) << "sigma " << sigma << " at " << d;
        }
        EXPECT_FLOAT_EQ(v[64 * 4], 1.0f) << "the line plus its glow is limited to 1";
    }
    // With intensity 0 the input node itself is returned, so the blur costs nothing.
    EXPECT_EQ(ImageFilters::bloom(line, 8, 0).node(), line.node());
}

TEST(ImageFiltersTest, EdgesOfAFlatFieldAreBlackAndAStepShowsItsGradient) {
    LUMETRA_REQUIRE_GPU();
    Image flat = Image::constantColor({0.4f, 0.6f, 0.2f, 1}).cropped({0, 0, 16, 16});
    // The high intensity magnifies any false gradient. Border pixels are the critical ones: beyond
    // the crop the picture is transparent, and reading that as a neighbour would draw a frame
    // around the field. Alpha must stay opaque.
    auto f = testing::renderRGBA8(ImageFilters::edges(flat, 20), {0, 0, 16, 16});
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(testing::pixelAt(f, 16, 16, x, y), (std::array<int, 4>{0, 0, 0, 255}))
                << x << ", " << y << " (the border included)";
        }
    }
    // White over the right half of an opaque black strip puts the step between pixels 7 and 8.
    Image step = Image::constantColor({1, 1, 1, 1})
                     .cropped({8, 0, 8, 4})
                     .composited(CompositeMode::sourceOver,
                                 Image::constantColor({0, 0, 0, 1}).cropped({0, 0, 16, 4}));
    auto s = testing::renderRGBA8(ImageFilters::edges(step, 1), {0, 0, 16, 4});
    // The two pixels touching the step share its gradient, each with half of the full difference:
    // 0.5 × 255 = 127.5. Pixels 5 and 12 are far enough away to see a flat neighbourhood. The
    // checks vary the channel, as all three should agree.
    EXPECT_NEAR(testing::pixelAt(s, 16, 4, 7, 2)[0], 128, 1);
    EXPECT_NEAR(testing::pixelAt(s, 16, 4, 8, 2)[1], 128, 1);
    EXPECT_EQ(testing::pixelAt(s, 16, 4, 5, 2)[0], 0);
    EXPECT_EQ(testing::pixelAt(s, 16, 4, 12, 2)[2], 0);
}

TEST(ImageFiltersTest, ThermalRampRisesWithLumaFromColdToHot) {
    LUMETRA_REQUIRE_GPU();
    std::vector<float> ramp;
    for (int x = 0; x < 64; ++x) {
        float v = float(x) / 63;
        ramp.insert(ramp.end(), {v, v, v, 1});
    }
    // Read as floats because neighbouring entries of the ramp may differ by less than an 8-bit
    // step, which would break the strict comparison below.
    auto v = testing::renderFloat(ImageFilters::thermal(testing::floatImage(64, 1, ramp)),
                                  {0, 0, 64, 1});
    // The ramp is opaque, so the values read need no division by alpha and 1 can be filled in.
    auto at = [&](int x) {
        return Straight{v[std::size_t(x * 4)], v[std::size_t(x * 4 + 1)], v[std::size_t(x * 4 + 2)],
                        1};
    };
    // Strictly rising luma keeps the order of brightness: no two neighbouring greys may share a
    // luma, and none may swap places.
    for (int x = 1; x < 64; ++x) {
        EXPECT_GT(luma(at(x)), luma(at(x - 1))) << "at " << x;
    }
    EXPECT_GT(at(0)[2], at(0)[0]) << "dark is cold";
    EXPECT_GT(at(63)[0], at(63)[2]) << "bright is hot";
}

TEST(ImageFiltersTest, DotScreenRepeatsEveryWidthAndCoversTheLumaShare) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 64, 64};
    for (double l : {0.05, 0.2, 0.5, 0.7, 0.95}) {
        Image grey = Image::constantColor({float(l), float(l), float(l), 1}).cropped(frame);
        auto straight =
            testing::renderFloat(ImageFilters::dotScreen(grey, {0, 0}, 0, 8, 0.48), frame);
        // With angle 0 and the centre at the origin the pattern lies along the axes, so a shift of
        // 8 pixels must land on the same value. Both loops stop before 56, which keeps x + 8 and y
        // + 8 inside the 64 pixels.
        for (int y = 0; y < 56; y += 5) {
            for (int x = 0; x < 56; x += 3) {
                float a = straight[std::size_t((y * 64 + x) * 4)];
                EXPECT_NEAR(straight[std::size_t((y * 64 + x + 8) * 4)], a, 1e-3);
                EXPECT_NEAR(straight[std::size_t(((y + 8) * 64 + x) * 4)], a, 1e-3);
            }
        }
        for (double sharpness : {0.0, 0.48, 1.0}) {
            // An off-grid centre and a turn of 0.4 radians stop the dots from lining up with
            // pixels. The mean over the frame must still be the input's luma at every sharpness
            // tried, so sharpening a dot must not change its area.
            auto turned = testing::renderFloat(
                ImageFilters::dotScreen(grey, {13.2, 7.9}, 0.4, 8, sharpness), frame);
            double sum = 0;
            for (std::size_t i = 0; i < turned.size(); i += 4) {
                sum += turned[i];
            }
            EXPECT_NEAR(sum / (64 * 64), l, 0.05) << "luma " << l << " sharpness " << sharpness;
        }
    }
}

TEST(ImageFiltersTest, PixelCentreKernelsReadFlippedAndShiftedTexturesAtTheirTexels) {
    LUMETRA_REQUIRE_GPU();
    // A 3 × 2 frame given top row first, as cameras deliver it, moved one pixel right.
    std::vector<std::uint8_t> rows = {10,  0, 0, 255, 20,  0, 0, 255, 30,  0, 0, 255,
                                      110, 0, 0, 255, 120, 0, 0, 255, 130, 0, 0, 255};
    // The upload keeps the order of the bytes, so the first three texels are the top row. The
    // image wrapper used next accounts for the flip and shows them at y = 1.
    std::shared_ptr<Texture> texture = Texture::make(3, 2, TextureFormat::rgba8);
    texture->uploadRGBA8(rows);
    Image frame =
        Image::fromTopDownTexture(texture).transformed(AffineTransform::translation(1, 0));
    // Sepia at intensity 0: a kernel that gives its input back.
    auto p = testing::renderRGBA8(ImageFilters::sepiaTone(frame, 0), {0, 0, 5, 2});
    // Bottom row (y 0) is the frame's second row.
    const int bottom[] = {0, 110, 120, 130, 0};
    // Columns 0 and 4 lie outside the shifted frame and read as transparent 0.
    const int top[] = {0, 10, 20, 30, 0};
    for (int x = 0; x < 5; ++x) {
        // Compared exactly: a sample half a texel off would mix neighbours, for example 115
        // between 110 and 120, and a missed flip would swap the two rows.
        EXPECT_EQ(testing::pixelAt(p, 5, 2, x, 0)[0], bottom[x]) << x;
        EXPECT_EQ(testing::pixelAt(p, 5, 2, x, 1)[0], top[x]) << x;
    }
}

TEST(ImageRendererSharingTest, PictureReadBySeveralStepsIsDrawnOncePerRender) {
    LUMETRA_REQUIRE_GPU();
    // Four styles in a row that each read their input twice: without sharing, 2^4 draws of the
    // first picture.
    Image picture = ImageFilters::thermal(asymmetricPicture());
    // Each round uses the picture twice, as input of the thermal filter and as the ground of the
    // composite. The crop holds the extent at 32 × 32 although the shift would widen it by a
    // pixel.
    for (int i = 0; i < 4; ++i) {
        picture = ImageFilters::thermal(picture)
                      .transformed(AffineTransform::translation(1, 0))
                      .composited(CompositeMode::screen, picture)
                      .cropped({0, 0, 32, 32});
    }
    auto& renderer = testing::imageRenderer();
    // The renderer is shared and its counters keep growing, so readings are taken right before and
    // right after the one drawing.
    auto before = renderer.statistics();
    testing::renderRGBA8(picture, {0, 0, 32, 32});
    auto after = renderer.statistics();
    // Per level one intermediate for the composite and one for the thermal picture, plus the
    // first.
    EXPECT_EQ(after.intermediateTextures - before.intermediateTextures, 8u);
}

// The exact mean over sizes that 8 × 8 blocks divide or not, from one pass (5 × 3) to four
// (520 × 300 is 65 × 38, 9 × 5, 2 × 1, 1 × 1), at an origin away from zero; pixels
// outside the extent do not count.
TEST(ImageFiltersTest, AreaAverageIsTheMeanOfEveryPixelOfTheExtent) {
    LUMETRA_REQUIRE_GPU();
    struct Case {
        int width, height;
    };
    for (Case c : {Case{5, 3}, Case{64, 8}, Case{37, 23}, Case{300, 170}, Case{520, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height));
        std::vector<float> rgba;
        // Summed in double precision, so the reference stays accurate over the 156,000 pixels of
        // the largest case.
        std::array<double, 4> sum{};
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                float a = float((x * 7 + y * 13) % 17) / 16;
                // Colours are scaled by alpha and so never exceed it, as premultiplied pixels
                // require. The differing periods, 17, 11 and 5, avoid a pattern that repeats with
                // the blocks of 8, where a wrongly weighted mean could still look right.
                float r = a * float((x * 3 + y) % 11) / 10;
                float g = a * float(x % 5) / 4;
                // A height such as 23 leaves 7 rows for the last block row. With blue confined to
                // the top row, losing or misweighting that partial block changes the blue mean.
                float b = y == c.height - 1 ? a : 0;  // only the top row
                for (float v : {r, g, b, a}) {
                    rgba.push_back(v);
                }
                sum[0] += r, sum[1] += g, sum[2] += b, sum[3] += a;
            }
        }
        // Twice as wide as the extent: the right half is bright and outside it.
        std::vector<float> wide;
        for (int y = 0; y < c.height; ++y) {
            wide.insert(wide.end(), rgba.begin() + std::ptrdiff_t(y) * c.width * 4,
                        rgba.begin() + std::ptrdiff_t(y + 1) * c.width * 4);
            // If the filter read past the extent, these ones would raise the mean in all four
            // channels.
            wide.insert(wide.end(), std::size_t(c.width) * 4, 1.0f);
        }
        const Rect extent{40, 20, double(c.width), double(c.height)};
        // The shift moves the lower left corner of the doubled picture to (40, 20), so its left
        // half fills the extent exactly.
        Image picture = testing::floatImage(2 * c.width, c.height, wide)
                            .transformed(AffineTransform::translation(extent.x, extent.y));
        Image mean = ImageFilters::areaAverage(picture, extent);
        // The mean is a 1 × 1 image at the extent's corner, not at the origin, so it is drawn
        // through its own extent.
        ASSERT_EQ(mean.extent(), (Rect{extent.x, extent.y, 1, 1}));
        auto v = testing::renderFloat(mean, mean.extent());
        ASSERT_EQ(v.size(), 4u);
        // All pixels weigh the same, whatever block they fall in. Averaging block means would be
        // wrong: at width 37 the last block has 5 columns and would count as much as one with 8.
        const double pixels = double(c.width) * c.height;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(v[std::size_t(i)], sum[std::size_t(i)] / pixels, 1e-3) << "channel " << i;
        }
    }
    // An empty rectangle has no pixels to divide by and an infinite one has no finite count, so
    // both must give an empty image.
    EXPECT_TRUE(
        ImageFilters::areaAverage(Image::constantColor(Color{1, 1, 1, 1}), Rect{}).isEmpty());
    EXPECT_TRUE(ImageFilters::areaAverage(Image::constantColor(Color{1, 1, 1, 1}), Rect::infinite())
                    .isEmpty());
}

}  // namespace
}  // namespace lumetra
