/*
 * Follows frames from the GPU through the snapshotter and the recording session into a file, then
 * decodes the file to check the picture. Completed snapshots wait on a queue that the test empties
 * by hand, so the state between submission and delivery can be checked. The writer has a queue of
 * its own, which must be drained before its frames are counted.
 */
#include "Render/RecordingSnapshotter.h"

#include "Recording/RecordingSession.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/MediaReadBack.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// A camera that exists only on the GPU: red over its top half, blue below, 64 × 36 at an
// origin of its own.
Image gpuOnlyCamera() {
    const Rect extent{10, 20, 64, 36};
    const Image blue = Image::constantColor({0, 0, 1, 1}).cropped(extent);
    // Starts at y = 20 + 18 = 38 and y points up, so the red covers the upper 18 of the 36 rows.
    const Image red = Image::constantColor({1, 0, 0, 1}).cropped({10, 38, 64, 18});
    return red.composited(CompositeMode::sourceOver, blue);
}

TEST(RecordingSnapshotter, GPUOnlyFramesReachTheWriterUprightWithTheirTimesAtMostTwoInFlight) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue queue;
    testing::TempDir dir;
    auto writer = RecordingSession::make({.id = UUID::random(),
                                          .target = RecordingTarget::camera("gradient"),
                                          .displayLabel = "Gradient",
                                          .directory = dir.path(),
                                          .mainQueue = queue.main});
    RecordingSnapshotter snapshotter;
    const Image camera = gpuOnlyCamera();
    // With pixels on the CPU the frames could take another path and the test would show nothing
    // about the GPU one.
    ASSERT_EQ(camera.cpuPixels(), nullptr);
    EXPECT_TRUE(snapshotter.snapshot(writer, camera, 100.0));
    EXPECT_TRUE(snapshotter.snapshot(writer, camera, 100.0 + 1.0 / 30));
    // The third frame is dropped and counted as skipped, not kept for later.
    EXPECT_FALSE(snapshotter.snapshot(writer, camera, 100.0 + 2.0 / 30)) << "two in flight";
    EXPECT_EQ(snapshotter.snapshotsSkipped(), 1u);
    EXPECT_EQ(snapshotter.snapshotsDelivered(), 0u) << "nothing before the GPU has finished";
    queue.deliver();
    EXPECT_EQ(snapshotter.snapshotsDelivered(), 2u);
    // Free again once delivered.
    EXPECT_TRUE(snapshotter.snapshot(writer, camera, 100.0 + 3.0 / 30));
    queue.deliver();
    // Delivery only passes the frames to the writer's queue. Without the drain the count could be
    // read before the last frame is written.
    writer->writeQueue().drain();
    EXPECT_EQ(writer->framesWrittenBox().get(), 3);
    // An image without area records nothing.
    EXPECT_FALSE(snapshotter.snapshot(writer, Image::constantColor({1, 1, 1, 1}), 101.0));

    const auto recording = writer->finishBlocking(5.0);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->width, 64);
    EXPECT_EQ(recording->height, 36);
    const auto picture = testing::decodedPicture(dir / recording->fileName);
    ASSERT_EQ(picture.size(), 64u * 36u * 3u);
    // Top rows red, bottom rows blue (within the encoder's error).
    const auto at = [&](int x, int y) { return &picture[(std::size_t(y) * 64 + x) * 3]; };
    // Row 0 of the decoded picture is its top. Rows 4 and 31 lie well away from the border at row
    // 18, where the encoder may blend the two colours.
    EXPECT_GT(at(32, 4)[0], 200);
    EXPECT_LT(at(32, 4)[2], 60);
    EXPECT_LT(at(32, 31)[0], 60);
    EXPECT_GT(at(32, 31)[2], 200);
}

}  // namespace
}  // namespace lumetra
