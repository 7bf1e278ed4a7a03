/*
 * Walks one frame store through storing, forgetting and clearing, with the expectations depending
 * on the calls above them. The newest image, the version and the identity are kept per camera,
 * while the total of frames received belongs to no camera and only grows here.
 */
#include "Receiver/LatestCameraFrames.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

Image sized(double width, double height) {
    return Image::constantColor(Color::white()).cropped({0, 0, width, height});
}

TEST(LatestCameraFrames, VersionsCountEachCamerasFramesAndStartAgainOnceForgotten) {
    LatestCameraFrames frames;
    EXPECT_EQ(frames.version("a"), 0u);
    EXPECT_EQ(frames.image("a"), nullptr);
    EXPECT_EQ(frames.size("a"), std::nullopt);

    EXPECT_EQ(frames.store("a", sized(4, 2)), 1u);
    EXPECT_EQ(frames.store("a", sized(8, 6)), 2u);
    EXPECT_EQ(frames.store("b", sized(2, 2)), 1u);
    EXPECT_EQ(frames.version("a"), 2u);
    EXPECT_EQ(frames.size("a"), (Size{8, 6})) << "the newest image is kept";
    ASSERT_NE(frames.storedIdentity("a"), nullptr);
    EXPECT_EQ(*frames.storedIdentity("a"), "a");
    // Two stores for "a" and one for "b" make 3, although the versions stand at 2 and 1.
    EXPECT_EQ(frames.framesReceived(), 3u);

    frames.forget("a");
    EXPECT_EQ(frames.version("a"), 0u);
    EXPECT_EQ(frames.imageCopy("a"), std::nullopt);
    EXPECT_EQ(frames.storedIdentity("a"), nullptr);
    EXPECT_EQ(frames.store("a", sized(4, 2)), 1u) << "a forgotten camera starts at 1 again";
    EXPECT_EQ(frames.version("b"), 1u) << "the others stay";

    frames.clear();
    EXPECT_EQ(frames.version("b"), 0u);
    EXPECT_EQ(frames.image("b"), nullptr);
    // The fourth frame is the one stored after "a" was forgotten; neither forget nor clear lowers
    // the total.
    EXPECT_EQ(frames.framesReceived(), 4u) << "the count of frames taken in stays";
}

}  // namespace
}  // namespace lumetra
