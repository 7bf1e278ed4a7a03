/*
 * A 3 × 2 picture of numbered pixels is turned by orientations 1 to 9 and read back as a list of
 * numbers, so a wrong turn or mirror shows as a wrong order; rotation angles are then mapped to
 * orientations.
 */
#include "Platform/Media/ImageOrientation.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// A 3 × 2 picture whose pixels are numbered 1 to 6, rows top-down:  1 2 3 / 4 5 6.
Bitmap numbered() {
    Bitmap b;
    b.width = 3;
    b.height = 2;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        b.pixels.insert(b.pixels.end(), {n, 0, 0, 255});
    }
    return b;
}

std::vector<int> numbers(const Bitmap& b) {
    std::vector<int> out;
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        out.push_back(b.pixels[i]);
    }
    return out;
}

TEST(ImageOrientation, TurnsEachEXIFOrientationUpright) {
    struct Case {
        int orientation;
        int width;
        std::vector<int> upright;
    };
    // Orientations 5 to 8 swap the sides, hence width 2: for 6 the stored left column 1, 4 becomes
    // the top row, read 4, 1. The value 9 is outside EXIF's range and leaves the picture as
    // stored.
    const Case cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
        {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
        {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}}, {9, 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        const Bitmap upright = ImageOrientation::upright(numbered(), c.orientation);
        EXPECT_EQ(upright.width, c.width) << c.orientation;
        EXPECT_EQ(upright.height, 6 / c.width) << c.orientation;
        EXPECT_EQ(numbers(upright), c.upright) << c.orientation;
    }
    EXPECT_EQ(ImageOrientation::fromClockwiseRotation(90), 6);
    EXPECT_EQ(ImageOrientation::fromClockwiseRotation(-90), 8);
    // Angles wrap at full turns: 540 is 180, and -90 above is 270.
    EXPECT_EQ(ImageOrientation::fromClockwiseRotation(540), 3);
    EXPECT_EQ(ImageOrientation::fromClockwiseRotation(0), 1);
}

}  // namespace
}  // namespace lumetra
