#include "Recording/RecordingSnapshotter.h"

#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Recording/RecordingSession.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/ManualSharedQueue.h"
#include "TestSupport/MediaReadBack.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// A camera that exists only on the GPU: red over its top half, blue below, 64 × 36 at an
// origin of its own.
Image gpuOnlyCamera() {
    const Rect extent{10, 20, 64, 36};
    const Image blue = Image::constantColor({0, 0, 1, 1}).cropped(extent);
    const Image red = Image::constantColor({1, 0, 0, 1}).cropped({10, 38, 64, 18});
    return red.composited(CompositeMode::sourceOver, blue);
}

// The snapshot thread, whose jobs wait until the test lets them run there.
struct HeldRenderThread {
    std::vector<std::function<void()>> held;
    SerialQueue thread{"snapshot-test"};

    RecordingSnapshotter::RenderHop hop() {
        return [this](std::function<void()> job) { held.push_back(std::move(job)); };
    }
    void release() {
        for (auto& job : held) {
            thread.async(std::move(job));
        }
        held.clear();
        thread.drain();
    }
};

std::shared_ptr<RecordingSession> cameraWriter(const testing::TempDir& dir,
                                               const testing::ManualSharedQueue& queue) {
    return RecordingSession::make({.id = UUID::random(),
                                   .target = RecordingTarget::camera("gradient"),
                                   .displayLabel = "Gradient",
                                   .directory = dir.path(),
                                   .mainQueue = queue.main});
}

// Top rows red, bottom rows blue (within the encoder's error), as gpuOnlyCamera draws them.
void expectRedOverBlue(const std::filesystem::path& file) {
    const auto picture = testing::decodedPicture(file);
    ASSERT_EQ(picture.size(), 64u * 36u * 3u);
    const auto at = [&](int x, int y) { return &picture[(std::size_t(y) * 64 + x) * 3]; };
    EXPECT_GT(at(32, 4)[0], 200);
    EXPECT_LT(at(32, 4)[2], 60);
    EXPECT_LT(at(32, 31)[0], 60);
    EXPECT_GT(at(32, 31)[2], 200);
}

TEST(RecordingSnapshotter, GPUOnlyFramesAreRenderedOffTheMainThreadAndReachTheWriterUpright) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue queue;
    testing::TempDir dir;
    auto writer = cameraWriter(dir, queue);
    HeldRenderThread render;
    RecordingSnapshotter snapshotter({}, render.hop());
    const Image camera = gpuOnlyCamera();
    ASSERT_EQ(camera.cpuPixels(), nullptr);
    EXPECT_FALSE(camera.readsTextures());
    constexpr int limit = RecordingSnapshotter::maxInFlightPerTarget;
    for (int i = 0; i < limit; ++i)
        EXPECT_TRUE(snapshotter.snapshot(writer, camera, 100.0 + i / 30.0));
    EXPECT_FALSE(snapshotter.snapshot(writer, camera, 100.0 + limit / 30.0)) << "limit in flight";
    EXPECT_EQ(snapshotter.snapshotsSkipped(), 1u);
    // The main thread only handed the work over: with the GPU idle and the main queue run,
    // nothing arrives until the snapshot thread has rendered.
    queue.deliver();
    EXPECT_EQ(snapshotter.snapshotsDelivered(), 0u);
    EXPECT_EQ(render.held.size(), std::size_t(limit));
    render.release();
    EXPECT_EQ(snapshotter.snapshotsDelivered(), 0u) << "pixels reach the writer on main";
    queue.main->runUntilIdle();
    EXPECT_EQ(snapshotter.snapshotsDelivered(), std::uint64_t(limit));
    // Free again once delivered.
    EXPECT_TRUE(snapshotter.snapshot(writer, camera, 100.0 + (limit + 1) / 30.0));
    render.release();
    queue.main->runUntilIdle();
    writer->writeQueue().drain();
    EXPECT_EQ(writer->framesWrittenBox().get(), limit + 1);
    // An image without area records nothing.
    EXPECT_FALSE(snapshotter.snapshot(writer, Image::constantColor({1, 1, 1, 1}), 101.0));
    EXPECT_TRUE(render.held.empty());

    const auto recording = writer->finishBlocking(5.0);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->width, 64);
    EXPECT_EQ(recording->height, 36);
    expectRedOverBlue(dir / recording->fileName);
}

// width × 36 at (10, 20): one colour over the top half, the other below.
Image twoColourCamera(int width, const Color& top, const Color& bottom) {
    const Image below = Image::constantColor(bottom).cropped({10, 20, double(width), 36});
    const Image above = Image::constantColor(top).cropped({10, 38, double(width), 18});
    return above.composited(CompositeMode::sourceOver, below);
}

TEST(RecordingSnapshotter, EachSnapshotInFlightKeepsItsOwnPixelsWhateverTheRowPadding) {
    LUMETRA_REQUIRE_GPU();
    // 64 pixels make rows without padding, read back into the writer's buffer itself; 66 make
    // padded rows, copied from the render thread's own.
    for (const int width : {64, 66}) {
        SCOPED_TRACE(width);
        testing::ManualSharedQueue queue;
        testing::TempDir dir;
        auto writer = cameraWriter(dir, queue);
        HeldRenderThread render;
        RecordingSnapshotter snapshotter({}, render.hop());
        const Color red{1, 0, 0, 1};
        const Color blue{0, 0, 1, 1};
        // Red over blue, blue over red, red over blue: all in flight at once.
        constexpr int frames = RecordingSnapshotter::maxInFlightPerTarget;
        for (int i = 0; i < frames; ++i) {
            const bool redTop = i % 2 == 0;
            ASSERT_TRUE(snapshotter.snapshot(
                writer, twoColourCamera(width, redTop ? red : blue, redTop ? blue : red),
                100.0 + i / 30.0));
        }
        render.release();
        queue.main->runUntilIdle();
        writer->writeQueue().drain();
        ASSERT_EQ(writer->framesWrittenBox().get(), frames);
        const auto recording = writer->finishBlocking(5.0);
        ASSERT_TRUE(recording);
        ASSERT_EQ(recording->width, width);
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            const auto picture = testing::decodedPicture(dir / recording->fileName, i);
            ASSERT_EQ(picture.size(), std::size_t(width) * 36u * 3u);
            const auto at = [&](int x, int y) {
                return &picture[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            };
            const int top = i % 2 == 0 ? 0 : 2;
            const int bottom = 2 - top;
            // The top rows, the bottom rows, and the last column of each.
            for (const int x : {width / 2, width - 2}) {
                EXPECT_GT(at(x, 4)[top], 200) << x;
                EXPECT_LT(at(x, 4)[bottom], 60) << x;
                EXPECT_GT(at(x, 31)[bottom], 200) << x;
                EXPECT_LT(at(x, 31)[top], 60) << x;
            }
        }
    }
}

TEST(RecordingSnapshotter, ATextureDrawnJustBeforeOnTheMainThreadIsReadOnlyOnceDrawn) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue queue;
    testing::TempDir dir;
    auto writer = cameraWriter(dir, queue);
    RecordingSnapshotter snapshotter;
    ImageRenderer mainRenderer(testing::gpuDevice());
    const Rect extent = gpuOnlyCamera().extent();
    // Drawn on the main context and snapshotted at once: the snapshot thread must wait for
    // the drawing, not read what the texture held before.
    for (int frame = 0; frame < 3; ++frame) {
        auto texture = mainRenderer.renderToTexture(gpuOnlyCamera(), extent, TextureFormat::rgba8);
        ASSERT_TRUE(texture);
        const Image camera = Image::fromTexture(texture);
        ASSERT_TRUE(camera.readsTextures());
        ASSERT_TRUE(snapshotter.snapshot(writer, camera, 100.0 + frame / 30.0));
        // Delivered once the snapshot thread is done; the main queue is run until then.
        for (int turn = 0; turn < 500 && snapshotter.snapshotsDelivered() <= std::uint64_t(frame);
             ++turn) {
            queue.main->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(snapshotter.snapshotsDelivered(), std::uint64_t(frame + 1));
    }
    writer->writeQueue().drain();
    EXPECT_EQ(writer->framesWrittenBox().get(), 3);
    const auto recording = writer->finishBlocking(5.0);
    ASSERT_TRUE(recording);
    expectRedOverBlue(dir / recording->fileName);
}

TEST(RecordingSnapshotter, ASnapshotStillRenderingWhenTheSnapshotterGoesIsDropped) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue queue;
    testing::TempDir dir;
    auto writer = cameraWriter(dir, queue);
    HeldRenderThread render;
    {
        RecordingSnapshotter snapshotter({}, render.hop());
        ASSERT_TRUE(writer->reserveSnapshot(100.0));
        EXPECT_TRUE(snapshotter.snapshot(writer, gpuOnlyCamera(), 100.0));
    }
    // The snapshot, then the job that lets the thread's context go.
    EXPECT_EQ(render.held.size(), 2u);
    render.release();
    queue.main->runUntilIdle();
    writer->writeQueue().drain();
    EXPECT_EQ(writer->framesWrittenBox().get(), 0);
    // Counted as not written, and the writer's finish waits for it no longer.
    EXPECT_EQ(writer->snapshotsInFlight(), 0);
    EXPECT_EQ(writer->frameCounts().notWritten, 1);
}

}  // namespace
}  // namespace lumetra
