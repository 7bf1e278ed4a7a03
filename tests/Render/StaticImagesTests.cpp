#include "Render/StaticImages.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(StaticImages, AreInfiniteSharedAndHoldTheirColours) {
    LUMETRA_REQUIRE_GPU();
    EXPECT_TRUE(StaticImages::white().extent().isInfinite());
    EXPECT_TRUE(StaticImages::noise().extent().isInfinite());
    EXPECT_EQ(StaticImages::black().node(), StaticImages::black().node());

    const Rect bounds{0, 0, 2, 2};
    auto white = testing::renderRGBA8(StaticImages::white().cropped(bounds), bounds);
    auto black = testing::renderRGBA8(StaticImages::black().cropped(bounds), bounds);
    auto clear = testing::renderRGBA8(StaticImages::clear().cropped(bounds), bounds);
    EXPECT_EQ(testing::pixelAt(white, 2, 2, 1, 1), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixelAt(black, 2, 2, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(testing::pixelAt(clear, 2, 2, 0, 1), (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace lumetra
