/*
 * Renders what the aspect fill and alpha helpers return and reads the pixels back, so position and
 * colour are checked in the output itself. Inputs that leave nothing to scale must come back as
 * the same node.
 */
#include "Render/ImageExtensions.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(ImageExtensions, AspectFillCoversTheTargetAboutItsCentre) {
    LUMETRA_REQUIRE_GPU();
    // Each column of a 1920 × 1080 picture holds its index (red: low part, green: high part).
    std::vector<float> row;
    // One 8-bit channel cannot count to 1919, so the index is split in base 255. Column 959 is
    // stored as red 194 and green 3 and reads back as 194 + 255 * 3.
    for (int x = 0; x < 1920; ++x) {
        row.insert(row.end(), {float(x % 255) / 255, float(x / 255) / 255, 0, 1});
    }
    Image picture = testing::floatImage(1920, 1, row).transformed(AffineTransform::scale(1, 1080));
    const Rect portrait{0, 0, 1080, 1920};
    Image filled = lumetraAspectFill(picture, portrait);
    EXPECT_EQ(filled.extent(), portrait);
    auto column = [&](double x) {
        auto p = testing::renderRGBA8(filled, {x, 700, 1, 1});
        return p[0] + 255 * p[1];
    };
    double scale = 1920.0 / 1080;
    EXPECT_NEAR(column(539), 959, 1) << "the centre column stays in the centre";
    // The left edge lies 540 target pixels from the centre, which is 540 / 1.778 = 303.75 source
    // columns, so column 656 is expected there.
    EXPECT_NEAR(column(0), 960 - 540 / scale, 1);
    EXPECT_NEAR(column(1079), 960 + 539.5 / scale, 1);

    EXPECT_EQ(lumetraAspectFill(picture, {0, 0, 0, 1920}).node(), picture.node());
    EXPECT_EQ(lumetraAspectFill(Image(), portrait).node(), Image().node());
}

TEST(ImageExtensions, ApplyingAlphaScalesItClampedToZeroToOne) {
    LUMETRA_REQUIRE_GPU();
    Image picture = Image::constantColor({0.8f, 0.4f, 0.2f, 1}).cropped({0, 0, 1, 1});
    struct Case {
        double factor;
        float alpha;
    };
    for (Case c : {Case{0.5, 0.5f}, Case{1.7, 1}, Case{-0.2, 0}, Case{1, 1}}) {
        Image scaled = lumetraApplyingAlpha(picture, c.factor);
        EXPECT_EQ(scaled.extent(), picture.extent());
        auto v = testing::renderFloat(scaled, {0, 0, 1, 1});
        EXPECT_NEAR(v[3], c.alpha, 1e-4) << c.factor;
        // Colour is premultiplied and must shrink along with alpha: a factor of 0.5 takes red from
        // 0.8 to 0.4.
        EXPECT_NEAR(v[0], 0.8 * c.alpha, 1e-3) << c.factor;
    }
}

}  // namespace
}  // namespace lumetra
