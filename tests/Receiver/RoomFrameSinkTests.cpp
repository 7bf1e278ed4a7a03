/*
 * Checks how a received video frame becomes an Image: the image shares the frame's pixels, invalid
 * frames give none, and turned images are moved back to the origin.
 */
#include "Receiver/RoomFrameSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumetra {
namespace {

// The frame points into the vector and also owns it. The vector needs width × height × 4 bytes: a
// 4 × 2 frame has rows of 16 bytes and 32 in all.
RoomVideoFrame frameOf(int width, int height, std::shared_ptr<std::vector<std::uint8_t>> pixels) {
    RoomVideoFrame frame;
    frame.pixels = {pixels->data(), width, height, width * 4, PixelFormat::rgba};
    frame.owner = pixels;
    return frame;
}

TEST(RoomFrameTraits, AFrameBecomesAnImageOfItsSizeThatKeepsItsPixels) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 7);
    const auto image = RoomFrameTraits::makeImage(frameOf(4, 2, pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent().width, 4);
    EXPECT_EQ(image->extent().height, 2);
    ASSERT_NE(image->cpuPixels(), nullptr);
    EXPECT_EQ(image->cpuPixels()->pixels.data, pixels->data()) << "no copy";

    RoomVideoFrame empty;
    EXPECT_FALSE(RoomFrameTraits::makeImage(empty));
    RoomVideoFrame unowned = frameOf(4, 2, pixels);
    unowned.owner.reset();
    EXPECT_FALSE(RoomFrameTraits::makeImage(unowned)) << "nothing would keep the pixels";
}

TEST(RoomFrameTraits, TurnedFramesStayAtTheOrigin) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(4 * 2 * 4, 7);
    const Image image = *RoomFrameTraits::makeImage(frameOf(4, 2, pixels));
    for (auto orientation : {FrameOrientation::right, FrameOrientation::left}) {
        // A bare quarter turn of a 4 × 2 picture about the origin would leave one axis starting at
        // a negative value, such as -2; the result has to be shifted back to 0, 0.
        const Rect extent = RoomFrameTraits::oriented(image, orientation).extent();
        EXPECT_NEAR(extent.x, 0, 1e-9);
        EXPECT_NEAR(extent.y, 0, 1e-9);
        EXPECT_NEAR(extent.width, 2, 1e-9);
        EXPECT_NEAR(extent.height, 4, 1e-9);
    }
    const Rect down = RoomFrameTraits::oriented(image, FrameOrientation::down).extent();
    EXPECT_NEAR(down.x, 0, 1e-9);
    EXPECT_NEAR(down.width, 4, 1e-9);
}

}  // namespace
}  // namespace lumetra
