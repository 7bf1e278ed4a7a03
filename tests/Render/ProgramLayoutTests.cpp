#include "Render/ProgramLayout.h"

#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(ProgramLayout, PlacesPicturesCentredOnTheTargetSize) {
    struct Case {
        Rect extent;
        Rect target;
        OutputFitMode mode;
        Rect placed;
    };
    const Case cases[] = {
        // 4:3 in 16:9: pillars left and right, or cropped top and bottom.
        {{0, 0, 640, 480}, {0, 0, 1920, 1080}, OutputFitMode::fit, {240, 0, 1440, 1080}},
        {{0, 0, 640, 480}, {0, 0, 1920, 1080}, OutputFitMode::fill, {0, -180, 1920, 1440}},
        // 16:9 in 4:3: letter-boxed, or cropped left and right.
        {{0, 0, 1920, 1080}, {0, 0, 400, 300}, OutputFitMode::fit, {0, 37.5, 400, 225}},
        {{0, 0, 1920, 1080},
         {0, 0, 400, 300},
         OutputFitMode::fill,
         {-66.666666666666657, 0, 533.33333333333326, 300}},
        // An extent off the origin lands at the target's size's centre; the target's origin is
        // not added.
        {{100, 50, 320, 180}, {7, 9, 640, 360}, OutputFitMode::fit, {0, 0, 640, 360}},
        // No area: the whole target.
        {{0, 0, 0, 10}, {0, 0, 320, 180}, OutputFitMode::fit, {0, 0, 320, 180}},
    };
    for (const auto& c : cases) {
        const Rect got = ProgramLayout::placedRect(c.extent, c.target, c.mode);
        EXPECT_NEAR(got.x, c.placed.x, 1e-9);
        EXPECT_NEAR(got.y, c.placed.y, 1e-9);
        EXPECT_NEAR(got.width, c.placed.width, 1e-9);
        EXPECT_NEAR(got.height, c.placed.height, 1e-9);
    }
}

TEST(ProgramLayout, FillCropsToTheTargetAndFitDoesNot) {
    const Image picture = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 4, 3});
    const Rect target{0, 0, 16, 9};
    EXPECT_EQ(ProgramLayout::aspectFill(picture, target).extent(), target);
    const Rect fitted = ProgramLayout::aspectFit(picture, target).extent();
    EXPECT_DOUBLE_EQ(fitted.width, 12);
    EXPECT_DOUBLE_EQ(fitted.x, 2);
    const Image empty = Image::constantColor({1, 0, 0, 1}).cropped({0, 0, 0, 3});
    EXPECT_EQ(ProgramLayout::aspectFit(empty, target).node(), empty.node());
    EXPECT_TRUE(ProgramLayout::blackFill().extent().isInfinite());
}

}  // namespace
}  // namespace lumetra
