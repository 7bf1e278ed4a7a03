/*
 * Checks where the geometric styles put each pixel. The pictures carry their own coordinates as
 * colours, so a rendered colour tells which source pixel landed there, and expectedFold works out
 * the same answer by arithmetic. The kaleidoscope is compared with the image filter at a known
 * slice count. The last test compares picture and mask, which each style has to move alike.
 */
#include "Platform/Image/ImageFilters.h"
#include "Styles/BeatZoomPunchStyle.h"
#include "Styles/KaleidoscopeStyle.h"
#include "Styles/MirrorHStyle.h"
#include "Styles/MirrorVStyle.h"
#include "Styles/QuadMirrorStyle.h"
#include "Styles/RotatingKaleidoscopeStyle.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumetra {
namespace {

// A picture whose pixels name their own column and row: red and green hold x, blue and alpha
// hold y (each as a whole number of 1/255 steps, low part first).
Image indexedPicture(int w, int h) {
    std::vector<float> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Column 300 becomes red 45 and green 1. Dividing by 255 makes each number one exact
            // step of the 8-bit rendering. Blue holds y % 255, which is the row itself in the
            // small heights used here.
            rgba.insert(rgba.end(),
                        {float(x % 255) / 255, float(x / 255) / 255, float(y % 255) / 255, 1});
        }
    }
    return testing::floatImage(w, h, rgba);
}

// The source column (or row) that each output column shows.
std::vector<int> sourceColumns(const Image& image, int w, int h, int y = 0) {
    auto p = testing::renderRGBA8(image, {0, 0, double(w), double(h)});
    std::vector<int> out;
    for (int x = 0; x < w; ++x) {
        auto px = testing::pixelAt(p, w, h, x, y);
        // Undoes the split made by indexedPicture: 45 + 255 * 1 = 300.
        out.push_back(px[0] + 255 * px[1]);
    }
    return out;
}

// Lists the source pixel for each of n places when the part beyond the axis mirrors the part
// before it. With n = 1920 and offset 0.25 the axis is 480: place 480 shows 479, and place 959
// shows 0.
std::vector<int> expectedFold(int n, double offset) {
    std::vector<int> out;
    double axis = offset * n;
    for (int x = 0; x < n; ++x) {
        if (x < axis) {
            out.push_back(x);
        } else {
            // The centre x + 0.5 mirrored about the axis is 2 * axis - x - 0.5. From place 960 on
            // this falls below 0, and the first pixel is repeated.
            out.push_back(std::max(int(std::floor(2 * axis - x - 0.5)), 0));
        }
    }
    return out;
}

TEST(GeometricStyles, FoldsShowTheMirroredColumnsAndRows) {
    LUMETRA_REQUIRE_GPU();
    MirrorHStyle mirrorH;
    Image wide = indexedPicture(1920, 1);
    // Offset 1 leaves every column in place, and offset 0 fills the width with column 0.
    for (double offset : {0.5, 1.0, 0.0, 0.25}) {
        mirrorH.axisOffset = offset;
        EXPECT_EQ(sourceColumns(mirrorH.apply(wide, {}), 1920, 1), expectedFold(1920, offset))
            << "fold " << offset;
    }
    mirrorH.axisOffset = 1;
    EXPECT_EQ(mirrorH.apply(wide, {}).node(), wide.node()) << "nothing beyond the axis";
    Image infinite = Image::constantColor(Color::white());
    EXPECT_EQ(mirrorH.apply(infinite, {}).node(), infinite.node());

    // Rows, counted from the bottom: transpose the index picture's meaning by reading blue.
    MirrorVStyle mirrorV;
    mirrorV.axisOffset = 0.25;
    Image tall = indexedPicture(1, 200);
    auto p = testing::renderRGBA8(mirrorV.apply(tall, {}), {0, 0, 1, 200});
    auto rows = expectedFold(200, 0.25);
    for (int y = 0; y < 200; ++y) {
        // With the axis at row 50, row 60 shows row 39.
        EXPECT_EQ(testing::pixelAt(p, 1, 200, 0, y)[2], rows[std::size_t(y)]) << "row " << y;
    }
}

TEST(GeometricStyles, QuadMirrorRepeatsTheBottomLeftQuadrantMirrored) {
    LUMETRA_REQUIRE_GPU();
    QuadMirrorStyle quad;
    // The default fold is in the middle, at column 16 and row 9, so pixel (20, 12) shows (11, 5).
    auto p = testing::renderRGBA8(quad.apply(indexedPicture(32, 18), {}), {0, 0, 32, 18});
    auto columns = expectedFold(32, 0.5), rows = expectedFold(18, 0.5);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 32; ++x) {
            auto px = testing::pixelAt(p, 32, 18, x, y);
            // Stops at the first wrong pixel, as a misplaced fold would otherwise report hundreds
            // of them.
            ASSERT_EQ(px[0], columns[std::size_t(x)]) << x << ", " << y;
            ASSERT_EQ(px[2], rows[std::size_t(y)]) << x << ", " << y;
        }
    }
}

TEST(GeometricStyles, SliceCountIsTakenAsAWholeNumber) {
    LUMETRA_REQUIRE_GPU();
    const Rect frame{0, 0, 32, 32};
    Image picture = indexedPicture(32, 32);
    KaleidoscopeStyle style;
    // The fraction is cut off and not rounded, so 8.9 means 8. The comparison with 9 slices shows
    // that the two counts can be told apart in this picture.
    style.count = 8.9;
    auto styled = testing::renderRGBA8(style.apply(picture, {}), frame);
    EXPECT_EQ(styled,
              testing::renderRGBA8(ImageFilters::kaleidoscope(picture, 8, {16, 16}), frame));
    EXPECT_NE(styled,
              testing::renderRGBA8(ImageFilters::kaleidoscope(picture, 9, {16, 16}), frame));
}

TEST(GeometricStyles, PersonMaskMovesExactlyWithThePerson) {
    LUMETRA_REQUIRE_GPU();
    // A red person on blue, and a mask that is white exactly as much as the picture is red.
    const Rect frame{0, 0, 64, 36};
    Image picture =
        Image::gaussianGradient({20, 12}, {1, 0, 0, 1}, {0, 0, 1, 1}, 14).cropped(frame);
    // Same centre and radius as the picture's gradient, so both fall off alike and red equals the
    // mask at each point.
    Image mask =
        Image::gaussianGradient({20, 12}, Color::white(), Color::black(), 14).cropped(frame);

    auto mirrorH = std::make_shared<MirrorHStyle>();
    // Folds away from the middle, so a mask moved about the default axis would not match.
    mirrorH->axisOffset = 0.35;
    auto mirrorV = std::make_shared<MirrorVStyle>();
    mirrorV->axisOffset = 0.6;
    auto rotating = std::make_shared<RotatingKaleidoscopeStyle>();
    StyleContext ctx;
    ctx.time = 1.7;          // the rotating kaleidoscope has turned; the zoom punch is between hits
    StyleContext onTheBeat;  // time 0 at 120 bpm: the instant of a hit
    struct Case {
        std::shared_ptr<GeometricStyle> style;
        StyleContext ctx;
    };
    // The zoom punch gets its own context, since between hits it would move nothing and fail the
    // check below. Its hit mixes the zoomed and the plain picture, and the mask has to be mixed in
    // the same way.
    const Case cases[] = {{mirrorH, ctx},
                          {mirrorV, ctx},
                          {std::make_shared<QuadMirrorStyle>(), ctx},
                          {std::make_shared<KaleidoscopeStyle>(), ctx},
                          {rotating, ctx},
                          {std::make_shared<BeatZoomPunchStyle>(), onTheBeat}};
    for (const Case& c : cases) {
        Image styled = c.style->apply(picture, c.ctx);
        Image moved = c.style->transformMask(mask, c.ctx);
        EXPECT_NE(styled.node(), picture.node()) << c.style->id() << " moved nothing";
        auto sp = testing::renderRGBA8(styled, frame);
        auto mp = testing::renderRGBA8(moved, frame);
        int worst = 0;
        for (std::size_t i = 0; i < sp.size(); i += 4) {
            // Index i is red and i + 1 is green. The picture's red is held against both, because a
            // grey mask has to stay grey.
            worst = std::max({worst, std::abs(sp[i] - mp[i]), std::abs(sp[i] - mp[i + 1])});
        }
        // Two steps out of 255 leave room for rounding in two separate renderings.
        EXPECT_LE(worst, 2) << c.style->id();
    }
}

}  // namespace
}  // namespace lumetra
