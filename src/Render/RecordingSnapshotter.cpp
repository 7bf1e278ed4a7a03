/*
 * Draws images into pooled CPU buffers on a render thread and appends them to a recording session.
 * snapshot() checks the request, takes a buffer and queues a job; the job renders and posts a
 * Result to the main queue, where deliver() hands it to the writer. The per-writer targets and the
 * counters have no lock, so snapshot() must run on the main thread like deliver(). The Renderer is
 * touched only inside jobs.
 */
#include "Render/RecordingSnapshotter.h"

#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/GLContext.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/TexturePool.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Recording/RecordingSession.h"
#include "Render/MetalRenderContext.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace lumetra {

// What is kept for each writer. The reference is weak, so a pending snapshot does not keep a
// finished session alive.
struct RecordingSnapshotter::Target {
    std::weak_ptr<RecordingSession> writer;
    PixelBufferPool pool{4, PixelFormat::rgba};
    // Raised when a job is queued and lowered in deliver().
    int inFlight = 0;
};

// Carries a job's outcome to the main thread. It names the writer by id, because the target may be
// erased before it arrives.
struct RecordingSnapshotter::Result {
    UUID writer;
    std::shared_ptr<PixelBuffer> pixels;
    double at = 0;
    bool succeeded = false;
    std::optional<double> gpuTimeMs;
};

// The snapshot thread's context and renderer, made on its first job.
struct RecordingSnapshotter::Renderer {
    GPUDevice* device = nullptr;
    // Remembers a failed context for this device, so that later jobs fail at once without trying
    // and logging again.
    bool failed = false;
    std::unique_ptr<GLContext> context;
    std::shared_ptr<TexturePool> pool;
    std::unique_ptr<ImageRenderer> images;
    GLuint vertexArray = 0;
    GLuint queries[2] = {0, 0};
    std::vector<std::uint8_t> rows;

    // Must succeed in a job before render(), which uses the queries, pool and renderer made here.
    bool ready(GPUDevice* forDevice) {
        if (device != forDevice) {
            // The old objects belong to the old device's context and must go before another is
            // adopted.
            release();
            device = forDevice;
            failed = false;
        }
        if (context || failed) {
            return !failed;
        }
        auto made = forDevice->makeSharedContext();
        if (!made || !(*made)->makeCurrent()) {
            Log::render.error("[RecordingSnapshotter] no GL context for snapshots: {}",
                              made ? std::string("cannot make it current") : made.error());
            failed = true;
            return false;
        }
        context = std::move(*made);
        installDebugOutput(nullptr);
        // Vertex arrays and queries are not shared between contexts, so this context needs its
        // own.
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenQueries(2, queries);
        pool = TexturePool::make();
        images = std::make_unique<ImageRenderer>(pool);
        return true;
    }

    // The image's bounds into out, rows top-down; the GPU time from timestamps around it.
    bool render(const Image& image, const Rect& bounds, PixelBuffer& out,
                std::optional<double>& gpuTimeMs) {
        const auto width = std::size_t(bounds.width);
        const auto height = std::size_t(bounds.height);
        // Kept between jobs, so snapshots of the same size reuse the memory.
        rows.resize(width * height * 4);
        glQueryCounter(queries[0], GL_TIMESTAMP);
        if (!images->renderToRGBA8(image, bounds, rows)) {
            return false;
        }
        glQueryCounter(queries[1], GL_TIMESTAMP);
        // The rendered rows are tightly packed, while the buffer's stride may be wider, so each
        // row is copied to its own offset.
        for (std::size_t y = 0; y < height; ++y) {
            std::memcpy(out.data() + y * std::size_t(out.stride()), rows.data() + y * width * 4,
                        width * 4);
        }
        // The read-back has finished the work, so the results are there.
        GLuint64 start = 0;
        GLuint64 end = 0;
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &end);
        // Leaves the time empty when the timestamps are unusable. They are in nanoseconds: a
        // difference of 2,500,000 gives 2.5 ms.
        if (start > 0 && end > start) {
            gpuTimeMs = double(end - start) / 1e6;
        }
        pool->endFrame();
        return true;
    }

    // Runs on the render thread while the context is still current, as the GL deletes need it; the
    // context itself therefore goes last. Does nothing when no context was made.
    void release() {
        if (!context) {
            return;
        }
        images.reset();
        pool->clear();
        pool.reset();
        glDeleteQueries(2, queries);
        glDeleteVertexArrays(1, &vertexArray);
        vertexArray = 0;
        context->releaseCurrent();
        context.reset();
    }
};

RecordingSnapshotter::RecordingSnapshotter(DeviceProvider device, RenderHop renderHop)
    : device_(device ? std::move(device)
                     : DeviceProvider([] { return MetalRenderContext::device(); })),
      renderer_(std::make_shared<Renderer>()),
      self_(std::make_shared<RecordingSnapshotter*>(this)) {
    if (renderHop) {
        hop_ = std::move(renderHop);
    } else {
        queue_ = std::make_unique<SerialQueue>("com.korrin.lumetra.recording-snapshot");
        // The raw pointer stays valid because the destructor resets queue_ only after queuing the
        // last job.
        hop_ = [queue = queue_.get()](std::function<void()> job) { queue->async(std::move(job)); };
    }
}

RecordingSnapshotter::~RecordingSnapshotter() {
    // Results already posted hold only a weak reference to this, so from here on they find nothing
    // and never call into a destroyed object.
    self_.reset();
    // Hands the renderer to one last job, so that its GL objects are deleted on the thread that
    // owns the context.
    hop_([renderer = std::move(renderer_)] { renderer->release(); });
    // Runs what is queued, then joins the thread.
    queue_.reset();
}

RecordingSnapshotter::Target& RecordingSnapshotter::target(
    const std::shared_ptr<RecordingSession>& writer) {
    // Writers that have gone take their state with them.
    std::erase_if(targets_, [](const auto& entry) { return entry.second->writer.expired(); });
    // Creates an empty slot for a writer seen for the first time, filled just below.
    auto& slot = targets_[writer->id()];
    if (!slot) {
        slot = std::make_unique<Target>();
        slot->writer = writer;
    }
    return *slot;
}

// True means queued, not recorded: rendering can still fail or the writer can go. Each refusal
// counts as skipped and comes before the fence and the in-flight count, so there is nothing to
// undo.
bool RecordingSnapshotter::snapshot(const std::shared_ptr<RecordingSession>& writer,
                                    const Image& image, double at) {
    GPUDevice* device = device_();
    const Rect extent = image.extent();
    // A generated image can have infinite extent, which no buffer can hold and lround cannot
    // convert.
    if (!device || !writer || !std::isfinite(extent.width) || !std::isfinite(extent.height)) {
        ++skipped_;
        return false;
    }
    const int width = int(std::lround(extent.width));
    const int height = int(std::lround(extent.height));
    // Rounding can reach zero: a width of 0.4 is refused here.
    if (width <= 0 || height <= 0) {
        ++skipped_;
        return false;
    }
    Target& state = target(writer);
    // A writer that falls behind loses snapshots instead of building up a queue; other writers
    // have their own count.
    if (state.inFlight >= maxInFlightPerTarget) {
        ++skipped_;
        return false;
    }
    auto pixels = state.pool.acquire(width, height);
    if (!pixels) {
        ++skipped_;
        return false;
    }
    // After the work that made the textures the image reads; flushed, so that the other
    // context's wait can see it. An image that reads none (a generated one) needs no fence,
    // which spares the main thread a flush that may queue behind the snapshots' own work.
    GLsync fence = nullptr;
    if (image.readsTextures()) {
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
    }
    // The origin is floored and the size is the rounded one, so the bounds match the buffer
    // exactly: x 10.7 and width 99.6 give 10 and 100.
    const Rect bounds{std::floor(extent.minX()), std::floor(extent.minY()), double(width),
                      double(height)};
    ++state.inFlight;
    ++queued_;
    // The job holds all it needs by value and never touches this, since it may still run while the
    // destructor waits.
    hop_([renderer = renderer_, device, fence, image, bounds, at, id = writer->id(),
          pixels = std::move(pixels), self = std::weak_ptr(self_),
          mainQueue = MainQueue::sharedPointer()]() mutable {
        // Starts as failed, so a missing context needs no branch of its own.
        Result result{id, std::move(pixels), at, false, std::nullopt};
        if (renderer->ready(device)) {
            if (fence) {
                // Makes the GPU wait, not this thread; 0 and GL_TIMEOUT_IGNORED are the only
                // arguments GL accepts here.
                glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
                glDeleteSync(fence);
            }
            result.succeeded = renderer->render(image, bounds, *result.pixels, result.gpuTimeMs);
        }
        // Posted after a failure too, because deliver() is what frees the writer's in-flight
        // place.
        mainQueue->post([self = std::move(self), result = std::move(result)] {
            if (auto owner = self.lock()) {
                (*owner)->deliver(result);
            }
        });
    });
    return true;
}

void RecordingSnapshotter::deliver(const Result& result) {
    GPUErrorMonitor::shared().record(
        "recording-snapshot",
        result.succeeded ? CommandBufferStatus::completed : CommandBufferStatus::error,
        result.succeeded ? std::nullopt
                         : std::optional(GPUError{"GL", 0, "the snapshot could not be rendered"}),
        result.gpuTimeMs);
    const auto found = targets_.find(result.writer);
    // The writer has gone and a later target() call erased its state, so there is no count to
    // lower.
    if (found == targets_.end()) {
        return;
    }
    Target& state = *found->second;
    // Must come before the return below, or failed snapshots would use up the writer's limit for
    // good.
    --state.inFlight;
    auto owner = state.writer.lock();
    if (!result.succeeded || !owner) {
        return;
    }
    // Uses the time given to snapshot(), not the time of delivery, so render delay does not shift
    // the picture.
    owner->append(result.pixels->pixels(), result.pixels, std::nullopt, result.at);
    ++delivered_;
}

}  // namespace lumetra
