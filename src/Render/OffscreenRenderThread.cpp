#include "Render/OffscreenRenderThread.h"

#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/GLContext.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/TexturePool.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Render/GLRenderContext.h"

#include <epoxy/gl.h>

#include <vector>

namespace lumetra {

// The render thread's context and renderer, made on its first job.
struct OffscreenRenderThread::Renderer {
    GPUDevice* device = nullptr;
    bool failed = false;
    std::unique_ptr<GLContext> context;
    std::shared_ptr<TexturePool> pool;
    std::unique_ptr<ImageRenderer> images;
    GLuint vertexArray = 0;
    GLuint queries[2] = {0, 0};
    std::vector<std::uint8_t> rows;

    bool ready(GPUDevice* forDevice, const std::string& label) {
        if (device != forDevice) {
            release();
            device = forDevice;
            failed = false;
        }
        if (context || failed) {
            return !failed;
        }
        auto made = forDevice->makeSharedContext();
        if (!made || !(*made)->makeCurrent()) {
            Log::render.error("[OffscreenRenderThread] no GL context for {}: {}", label,
                              made ? std::string("cannot make it current") : made.error());
            failed = true;
            return false;
        }
        context = std::move(*made);
        installDebugOutput(nullptr);
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenQueries(2, queries);
        pool = TexturePool::make();
        images = std::make_unique<ImageRenderer>(pool);
        return true;
    }

    // The image's bounds into out, or into rows when out is too small for them, top row
    // first; the GPU time from timestamps around it. The bytes written, or none.
    std::optional<std::span<std::uint8_t>> render(const Image& image, const Rect& bounds,
                                                  std::span<std::uint8_t> out,
                                                  std::optional<double>& gpuTimeMs) {
        const std::size_t bytes = std::size_t(bounds.width) * std::size_t(bounds.height) * 4;
        if (out.size() < bytes) {
            rows.resize(bytes);
            out = rows;
        }
        out = out.first(bytes);
        glQueryCounter(queries[0], GL_TIMESTAMP);
        if (!images->renderToRGBA8(image, bounds, out)) {
            return std::nullopt;
        }
        glQueryCounter(queries[1], GL_TIMESTAMP);
        // The read-back has finished the work, so the results are there.
        GLuint64 start = 0;
        GLuint64 end = 0;
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &end);
        if (start > 0 && end > start) {
            gpuTimeMs = double(end - start) / 1e6;
        }
        pool->endFrame();
        return out;
    }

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

OffscreenRenderThread::OffscreenRenderThread(std::string label, std::string monitorLabel,
                                             DeviceProvider device, RenderHop hop)
    : monitorLabel_(std::move(monitorLabel)),
      device_(device ? std::move(device)
                     : DeviceProvider([] { return GLRenderContext::device(); })),
      renderer_(std::make_shared<Renderer>()) {
    if (hop) {
        hop_ = std::move(hop);
    } else {
        queue_ = std::make_unique<SerialQueue>(std::move(label));
        hop_ = [queue = queue_.get()](std::function<void()> job) { queue->async(std::move(job)); };
    }
}

OffscreenRenderThread::~OffscreenRenderThread() {
    hop_([renderer = std::move(renderer_)] { renderer->release(); });
    // Runs what is queued, then joins the thread.
    queue_.reset();
}

bool OffscreenRenderThread::render(const Image& image, const Rect& bounds, Drawn drawn) {
    return render(image, bounds, {}, std::move(drawn));
}

bool OffscreenRenderThread::render(const Image& image, const Rect& bounds,
                                   std::span<std::uint8_t> into, Drawn drawn) {
    GPUDevice* device = device_();
    if (!device) {
        return false;
    }
    // After the work that made the textures the image reads; flushed, so that the other
    // context's wait can see it. An image that reads none (a generated one) needs no fence,
    // which spares the main thread a flush that may queue behind the thread's own work.
    GLsync fence = nullptr;
    if (image.readsTextures()) {
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
    }
    hop_([renderer = renderer_, device, fence, image, bounds, into, label = monitorLabel_,
          drawn = std::move(drawn)] {
        std::optional<double> gpuTimeMs;
        std::optional<std::span<std::uint8_t>> rows;
        if (renderer->ready(device, label)) {
            if (fence) {
                glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
                glDeleteSync(fence);
            }
            rows = renderer->render(image, bounds, into, gpuTimeMs);
        }
        const bool succeeded = rows.has_value();
        GPUErrorMonitor::shared().record(
            label, succeeded ? CommandBufferStatus::completed : CommandBufferStatus::error,
            succeeded ? std::nullopt
                      : std::optional(GPUError{"GL", 0, "the image could not be rendered"}),
            gpuTimeMs);
        drawn(succeeded ? rows->data() : nullptr, int(bounds.width), int(bounds.height),
              gpuTimeMs);
    });
    return true;
}

void OffscreenRenderThread::drain() {
    if (queue_) {
        queue_->drain();
    }
}

}  // namespace lumetra
