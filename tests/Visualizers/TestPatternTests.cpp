#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/TestPattern.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using Pixel = std::array<int, 4>;

Pixel eightBit(float r, float g, float b) {
    auto q = [](float v) { return int(std::lround(v * 255)); };
    return {q(r), q(g), q(b), 255};
}

// What the pixel (x, y), counted from the bottom-left, must show: a piece covers the pixels whose
// centres lie in its rectangle, and later pieces cover earlier ones.
Pixel expectedPixel(double w, double h, int x, int y) {
    const double cx = x + 0.5, cy = y + 0.5;
    auto inside = [&](double rx, double ry, double rw, double rh) {
        return cx >= rx && cx < rx + rw && cy >= ry && cy < ry + rh;
    };
    if (inside(w / 2 - 1, 0, 2, h) || inside(0, h / 2 - 1, w, 2)) {
        return {255, 255, 255, 255};
    }
    for (int k = 7; k >= 0; --k) {
        if (inside(w * 0.125 * k, 0, std::ceil(w * 0.125), h / 3)) {
            return eightBit(k / 7.0f, k / 7.0f, k / 7.0f);
        }
    }
    for (int i = 6; i >= 0; --i) {
        if (inside(w / 7 * i, h / 3, std::ceil(w / 7), 2 * h / 3)) {
            const Color& c = TestPattern::barColors()[std::size_t(i)];
            return eightBit(c.red, c.green, c.blue);
        }
    }
    return {0, 0, 0, 255};
}

TEST(TestPatternTest, EveryPixelHasItsPiecesColourUnderTheCropRule) {
    LUMETRA_REQUIRE_GPU();
    for (Size size : {Size{1920, 1080}, Size{1280, 720}, Size{1281, 721}}) {
        const int w = int(size.width), h = int(size.height);
        Image pattern = TestPattern::image(size);
        EXPECT_EQ(pattern.extent(), (Rect{0, 0, size.width, size.height}));
        auto pixels = testing::renderRGBA8(pattern, {0, 0, size.width, size.height});
        int wrong = 0;
        for (int y = 0; y < h && wrong < 10; ++y) {
            for (int x = 0; x < w && wrong < 10; ++x) {
                Pixel got = testing::pixelAt(pixels, w, h, x, y);
                Pixel expected = expectedPixel(size.width, size.height, x, y);
                bool same = true;
                for (std::size_t c = 0; c < 4; ++c) {
                    same = same && std::abs(got[c] - expected[c]) <= 1;
                }
                if (!same) {
                    ++wrong;
                    ADD_FAILURE() << w << " × " << h << " at (" << x << ", " << y << "): got "
                                  << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
                                  << ", expected " << expected[0] << " " << expected[1] << " "
                                  << expected[2];
                }
            }
        }
    }
}

TEST(TestPatternTest, EdgesFallWhereTheSizesPutThem) {
    LUMETRA_REQUIRE_GPU();
    auto pixels = testing::renderRGBA8(TestPattern::image({1920, 1080}), {0, 0, 1920, 1080});
    auto at = [&](int x, int y) { return testing::pixelAt(pixels, 1920, 1080, x, y); };
    const Pixel white{255, 255, 255, 255};
    // The cross covers x 959 to 961 and y 539 to 541.
    EXPECT_EQ(at(959, 800), white);
    EXPECT_EQ(at(960, 800), white);
    EXPECT_NE(at(958, 800), white);
    EXPECT_NE(at(961, 800), white);
    EXPECT_EQ(at(100, 539), white);
    EXPECT_EQ(at(100, 540), white);
    EXPECT_NE(at(100, 538), white);
    EXPECT_NE(at(100, 541), white);
    // Bars start 274.29 pixels apart: pixel 273's centre lies in the first bar only, 274's also
    // in the second, which covers it; they stand on y 360, above the ramp's 240-pixel steps.
    EXPECT_EQ(at(273, 700), eightBit(0.75f, 0.75f, 0.75f));
    EXPECT_EQ(at(274, 700), eightBit(0.75f, 0.75f, 0));
    EXPECT_EQ(at(1919, 360), eightBit(0, 0, 0.75f));
    EXPECT_EQ(at(1919, 359), white);
    EXPECT_EQ(at(239, 359), eightBit(0, 0, 0));
    EXPECT_EQ(at(240, 0), eightBit(1 / 7.0f, 1 / 7.0f, 1 / 7.0f));

    // An odd width puts the vertical line over 639.5 to 641.5: pixels 639 and 640.
    auto odd = testing::renderRGBA8(TestPattern::image({1281, 720}), {0, 0, 1281, 720});
    EXPECT_EQ(testing::pixelAt(odd, 1281, 720, 639, 600), white);
    EXPECT_EQ(testing::pixelAt(odd, 1281, 720, 640, 600), white);
    EXPECT_NE(testing::pixelAt(odd, 1281, 720, 641, 600), white);
    EXPECT_NE(testing::pixelAt(odd, 1281, 720, 638, 600), white);
}

TEST(TestPatternTest, AnEmptySideGivesAnEmptyImage) {
    EXPECT_TRUE(TestPattern::image({0, 1080}).isEmpty());
    EXPECT_TRUE(TestPattern::image({1920, 0}).isEmpty());
}

}  // namespace
}  // namespace lumetra
