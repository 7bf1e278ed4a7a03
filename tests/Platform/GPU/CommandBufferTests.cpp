/*
 * Tests the life of GPU command buffers on a real OpenGL device: made by the queue, filled by GL
 * calls, committed, watched through a fence, reported to the error monitor, then handed to their
 * completion handlers and reused. Delivery happens in one of two ways, by a blocking wait or by a
 * poll on the main queue, and many tests put in a manually driven queue to control the poll's
 * clock. The device, its command queue and the error monitor are shared between tests, so counts
 * are compared with a snapshot and changed state is put back. The last two tests cover releasing
 * textures and devices when the context is not at hand.
 */
#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ManualSharedQueue.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace lumetra {
namespace {

void drawSomething() {
    // Built on the first call and not at program start, so the device is not asked for before a
    // test has checked that there is a GPU.
    static ImageRenderer renderer(testing::gpuDevice());
    auto target = Texture::make(64, 64, TextureFormat::rgba16f);
    renderer.render(Image::randomNoise(), *target, {0, 0, 64, 64});
}

TEST(CommandBufferTest, CompletionReportsGPUTimeToTheMonitorThenRunsHandlers) {
    LUMETRA_REQUIRE_GPU();
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    // The monitor counts for the whole process, so the checks use the difference from this
    // snapshot.
    auto before = GPUErrorMonitor::shared().snapshot();
    std::vector<std::string> order;
    CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
    drawSomething();
    buffer.addCompletedHandler([&](const CommandBuffer& b) {
        order.push_back("first " + b.label());
        EXPECT_EQ(b.status(), CommandBufferStatus::completed);
        EXPECT_GT(b.gpuStartTime(), 0);
        EXPECT_GT(b.gpuEndTime(), b.gpuStartTime());
        EXPECT_EQ(GPUErrorMonitor::shared().snapshot().buffersCompleted,
                  before.buffersCompleted + 1)
            << "reported before the handlers run";
    });
    buffer.addCompletedHandler([&](const CommandBuffer&) { order.push_back("second"); });
    buffer.commit();
    // The buffer stays in flight after the commit even if the GPU is already done, because only a
    // wait or a poll delivers it.
    EXPECT_EQ(queue.inFlightCount(), 1u);
    queue.waitUntilAllCompleted();
    EXPECT_EQ(order, (std::vector<std::string>{"first shared-composite", "second"}));
    EXPECT_EQ(queue.inFlightCount(), 0u);
    EXPECT_EQ(GPUErrorMonitor::shared().snapshot().totalErrors, before.totalErrors);
}

TEST(CommandBufferTest, AHandlerMayAddAnotherThatRunsInTheSameDelivery) {
    LUMETRA_REQUIRE_GPU();
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    std::vector<std::string> order;
    CommandBuffer& buffer = queue.makeCommandBuffer("nested-handlers");
    buffer.addCompletedHandler([&](const CommandBuffer&) {
        order.push_back("first");
        for (int i = 0; i < 8; ++i) {  // enough to make the handler list grow
            // Growing the list may move its storage while the first handler is still running from
            // it, so delivery must not hold references into the list across a call. The number is
            // captured by value because the loop is over when the added handlers run.
            buffer.addCompletedHandler(
                [&, i](const CommandBuffer&) { order.push_back(std::to_string(i)); });
        }
    });
    buffer.commit();
    queue.waitUntilAllCompleted();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "0", "1", "2", "3", "4", "5", "6", "7"}));

    // The buffer goes back to the pool with none left for its next use.
    order.clear();
    // A handler left over from the earlier use would add to the cleared list here.
    CommandBuffer& next = queue.makeCommandBuffer("after");
    next.commit();
    queue.waitUntilAllCompleted();
    EXPECT_TRUE(order.empty());
}

TEST(CommandBufferTest, DebugOutputErrorFailsTheOpenBufferAndIsLogged) {
    LUMETRA_REQUIRE_GPU();
    testing::LogCapture log;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    auto program = ShaderProgram::compute(R"(#version 450 core
layout(local_size_x = 16, local_size_y = 16) in;
uniform int count;
layout(rgba16f, binding = 0) writeonly uniform image2D target;
void main() { imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(float(count))); })");
    ASSERT_TRUE(program);
    auto before = GPUErrorMonitor::shared().snapshot();
    // Opened before the faulty call, since a GL error is charged to the buffer that is open when
    // it is raised.
    CommandBuffer& buffer = queue.makeCommandBuffer("syphon-publish");
    (*program)->setFloat("count", 1.0f);  // a float into an int uniform: GL_INVALID_OPERATION
    std::optional<GPUError> seen;
    buffer.addCompletedHandler([&](const CommandBuffer& b) { seen = b.error(); });
    // No commit comes before this: the wait itself takes an open buffer through to its completion.
    buffer.waitUntilCompleted();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->domain, "GL");
    auto after = GPUErrorMonitor::shared().snapshot();
    EXPECT_EQ(after.totalErrors, before.totalErrors + 1);
    EXPECT_EQ(after.lastErrorLabel, "syphon-publish");
    EXPECT_EQ(log.count(LogCategory::render,
                        "[GPU] command buffer 'syphon-publish' failed (status 5, GL code"),
              1u);

    // The next buffer is clean again.
    CommandBuffer& clean = queue.makeCommandBuffer("shared-composite");
    drawSomething();
    clean.waitUntilCompleted();
    // A completed buffer resets the run of consecutive errors, unlike the total.
    EXPECT_EQ(GPUErrorMonitor::shared().snapshot().consecutiveErrors, 0);
}

TEST(CommandBufferTest, CompletionsArriveOnTheMainQueueAndBuffersAreReused) {
    LUMETRA_REQUIRE_GPU();
    // Kept so that the main queue other tests rely on can be put back at the end.
    auto previous = MainQueue::sharedPointer();
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::setShared(main);
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    int completed = 0;
    const CommandBuffer* first = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
        if (!first) {
            first = &buffer;
        }
        drawSomething();
        buffer.addCompletedHandler([&](const CommandBuffer&) { ++completed; });
        buffer.commit();
        EXPECT_EQ(completed, frame) << "nothing is delivered before the main queue runs";
        // The GPU has now finished all its work, yet the count must not change: delivery depends
        // on the main queue, not on the GPU alone.
        testing::gpuDevice().finish();
        EXPECT_EQ(completed, frame);
        // The poll runs a millisecond after the commit, on the main queue.
        main->advance(0.001);
        // Frame 0 gives 1, frame 1 gives 2: each poll delivers exactly the one buffer committed in
        // its pass.
        EXPECT_EQ(completed, frame + 1);
    }
    // A steady frame reuses the pooled buffer.
    EXPECT_EQ(&queue.makeCommandBuffer("shared-composite"), first);
    queue.waitUntilAllCompleted();
    MainQueue::setShared(previous);
}

TEST(CommandBufferTest, AFenceThatNeverSignalsFailsTheBufferAfterFiveSeconds) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    auto before = GPUErrorMonitor::shared().snapshot();
    CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
    drawSomething();
    std::optional<CommandBufferStatus> status;
    std::optional<GPUError> error;
    buffer.addCompletedHandler([&](const CommandBuffer& b) {
        status = b.status();
        error = b.error();
    });
    queue.holdFencesForTesting(true);
    buffer.commit();
    // The manual clock makes the five seconds pass at once. At 4.9 s the buffer must still be
    // waiting, and 0.2 s more brings it to 5.1 s, past the limit.
    shared.main->advance(4.9);
    EXPECT_FALSE(status) << "still waiting within the time-out";
    EXPECT_EQ(queue.inFlightCount(), 1u);
    shared.main->advance(0.2);
    // Released before the assertions, which can leave the test early and would otherwise leave the
    // shared queue holding its fences.
    queue.holdFencesForTesting(false);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, CommandBufferStatus::error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "fence did not signal");
    EXPECT_EQ(queue.inFlightCount(), 0u);
    EXPECT_EQ(GPUErrorMonitor::shared().snapshot().totalErrors, before.totalErrors + 1);

    // The queue goes on delivering afterwards.
    CommandBuffer& next = queue.makeCommandBuffer("shared-composite");
    drawSomething();
    next.waitUntilCompleted();
    EXPECT_EQ(next.status(), CommandBufferStatus::completed);
}

TEST(CommandBufferTest, SynchronousDrainsLeaveOnePollChain) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    // Held fences keep each frame's buffer in flight across its polls.
    queue.holdFencesForTesting(true);
    // The highest number of blocks waiting on the main queue at any check. If each commit began a
    // poll chain of its own while the old one was still posted, this would climb with the 200
    // frames.
    std::size_t most = 0;
    for (int frame = 0; frame < 200; ++frame) {
        // A read-back drains everything while the last frame's poll is still posted.
        queue.makeCommandBuffer("readback").waitUntilCompleted();
        queue.makeCommandBuffer("shared-composite").commit();
        most = std::max(most, shared.main->pendingCount());
        shared.main->advance(1.0 / 60);
        most = std::max(most, shared.main->pendingCount());
    }
    queue.holdFencesForTesting(false);
    queue.waitUntilAllCompleted();
    EXPECT_LE(most, 2u);
}

TEST(CommandBufferTest, ThePollRunsOnThroughGapsBetweenFramesAndStopsWhenTheyStop) {
    LUMETRA_REQUIRE_GPU();
    testing::ManualSharedQueue shared;
    CommandQueue& queue = testing::gpuDevice().commandQueue();
    int completed = 0;
    auto frame = [&] {
        CommandBuffer& buffer = queue.makeCommandBuffer("shared-composite");
        buffer.addCompletedHandler([&](const CommandBuffer&) { ++completed; });
        buffer.commit();
        shared.deliver();
    };
    frame();
    ASSERT_EQ(completed, 1);
    // Idle for a frame's time: the poll keeps running, ready for the next frame.
    shared.main->advance(1.0 / 60);
    // The one pending block is the next poll.
    EXPECT_EQ(shared.main->pendingCount(), 1u);
    frame();
    EXPECT_EQ(completed, 2);
    // Idle for a second: nothing is left on the main queue.
    shared.main->advance(1.0);
    EXPECT_EQ(shared.main->pendingCount(), 0u);
    // The next frame starts it again.
    frame();
    EXPECT_EQ(completed, 3);
}

TEST(TextureTest, ReleasedOnAThreadWithoutContextIsDeletedLater) {
    LUMETRA_REQUIRE_GPU();
    auto texture = std::shared_ptr<Texture>(Texture::make(4, 4, TextureFormat::r8));
    // Read now because the texture is moved away on the next line, and the GL name is needed to
    // ask about it later.
    GLuint name = texture->name();
    Image image = Image::fromTexture(std::move(texture));
    // The image's last reference is dropped on the new thread, which has no GL context, and the
    // join makes sure this has happened before the check.
    std::thread([moved = std::move(image)]() mutable { moved = Image(); }).join();
    EXPECT_TRUE(glIsTexture(name)) << "no context there to delete it";
    // Runs on the test's thread, where the context is current, and deletes the names left over
    // from other threads.
    Texture::deleteOrphans();
    EXPECT_FALSE(glIsTexture(name));
}

TEST(GPUDeviceTest, ADeviceWhoseContextIsCurrentElsewhereIsReleasedWithoutGLCalls) {
    LUMETRA_REQUIRE_GPU();
    struct NoObserver final : CommandBufferObserver {
        void record(const CommandBuffer&, std::string_view) override {}
    } observer;
    ManualMainQueue mainQueue;
    auto made = GPUDevice::create(observer, &mainQueue);
    ASSERT_TRUE(made);
    std::unique_ptr<GPUDevice> device = std::move(*made);
    // An EGL context can be current on one thread at a time, so it must be let go here before the
    // holder can take it.
    device->context().releaseCurrent();

    // Another thread holds the device's context while the device goes.
    std::promise<bool> held;
    std::promise<void> letGo;
    std::thread holder([&, raw = device.get()] {
        // The device is used for the last time before the promise is fulfilled. The test destroys
        // it after that, so the display is fetched from EGL and the release does not go through
        // the device.
        held.set_value(raw->makeCurrent());
        const EGLDisplay display = eglGetCurrentDisplay();
        letGo.get_future().wait();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    ASSERT_TRUE(held.get_future().get());
    testing::LogCapture log;
    // The context is still current on the holder, so the destructor cannot make it current here
    // and must log that.
    device.reset();
    letGo.set_value();
    holder.join();
    EXPECT_EQ(log.count(LogCategory::render, "[GPU] the device's context cannot be made current"),
              1u);
    // Gives this thread the shared device's context back, which the following tests expect.
    ASSERT_TRUE(testing::gpuDevice().makeCurrent());
}

}  // namespace
}  // namespace lumetra
