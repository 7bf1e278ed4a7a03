#pragma once

#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GLContext.h"
#include "Platform/GPU/TexturePool.h"

#include <expected>
#include <memory>
#include <string>

namespace lumetra {

// The GL device: the process context (current on the thread that made the device, the main
// thread), its command queue, texture pool and GL debug output. Errors that debug output
// raises fail the open command buffer. Main thread, except makeSharedContext.
class GPUDevice {
public:
    static std::expected<std::unique_ptr<GPUDevice>, std::string> create(
        CommandBufferObserver& monitor, MainQueue* mainQueue = nullptr);
    ~GPUDevice();
    GPUDevice(const GPUDevice&) = delete;
    GPUDevice& operator=(const GPUDevice&) = delete;

    const GLContext& context() const { return *context_; }
    CommandQueue& commandQueue() { return *queue_; }
    TexturePool& texturePool() { return *pool_; }
    const std::shared_ptr<TexturePool>& sharedTexturePool() const { return pool_; }

    // A context sharing this device's objects, for another thread; the caller makes it current
    // there. Thread safe.
    std::expected<std::unique_ptr<GLContext>, std::string> makeSharedContext() const;

    // GL_RENDERER and GL_VERSION of the process context.
    const std::string& renderer() const { return renderer_; }
    const std::string& version() const { return version_; }

    // Waits until the GPU has done all work issued so far. Completions are still delivered by
    // the command queue's next poll on the main queue.
    void finish() const;

    // Makes the process context current on the calling thread again.
    bool makeCurrent() const { return context_->makeCurrent(); }

private:
    GPUDevice() = default;

    std::unique_ptr<GLContext> context_;
    std::unique_ptr<CommandQueue> queue_;
    std::shared_ptr<TexturePool> pool_;
    std::string renderer_;
    std::string version_;
    unsigned int vertexArray_ = 0;
};

// Installs GL debug output on the current context: errors go to queue (or are logged when
// queue is null). Used by the device and by shared contexts.
void installDebugOutput(CommandQueue* queue);

}  // namespace lumetra
