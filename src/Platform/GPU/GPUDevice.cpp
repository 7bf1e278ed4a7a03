#include "Platform/GPU/GPUDevice.h"

#include "Platform/Runtime/Log.h"

#include <epoxy/gl.h>

#include <mutex>

namespace lumetra {

namespace {

std::mutex sharedContextLock;

void GLAPIENTRY debugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                             const GLchar* message, const void* user) {
    (void)severity;
    // Shader build failures come back as ShaderError with their info log.
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER) {
        return;
    }
    GPUError error{"GL", std::int64_t(id),
                   length >= 0 ? std::string(message, std::size_t(length)) : std::string(message)};
    if (user) {
        static_cast<CommandQueue*>(const_cast<void*>(user))->noteError(error);
    } else {
        Log::render.error("[GPU] GL error: {} code {}: {}", error.domain, error.code,
                          error.description);
    }
}

}  // namespace

void installDebugOutput(CommandQueue* queue) {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous, so that an error lands in the buffer open when the call was made.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debugMessage, queue);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

std::expected<std::unique_ptr<GPUDevice>, std::string> GPUDevice::create(
    CommandBufferObserver& monitor, MainQueue* mainQueue) {
    auto context = GLContext::create();
    if (!context) {
        return std::unexpected(context.error());
    }
    if (!(*context)->makeCurrent()) {
        return std::unexpected("cannot make the GL context current");
    }
    if (epoxy_gl_version() < 45) {
        return std::unexpected("OpenGL 4.5 is not available");
    }
    std::unique_ptr<GPUDevice> device(new GPUDevice());
    device->context_ = std::move(*context);
    device->queue_ = std::make_unique<CommandQueue>(monitor, mainQueue);
    device->pool_ = TexturePool::make();
    device->renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    device->version_ = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    installDebugOutput(device->queue_.get());
    // Core profile draws need a vertex array even without attributes.
    glCreateVertexArrays(1, &device->vertexArray_);
    glBindVertexArray(device->vertexArray_);
    return device;
}

GPUDevice::~GPUDevice() {
    if (!context_) {
        return;
    }
    if (!context_->makeCurrent()) {
        // Current on another thread, or lost: GL calls here would go to no context. What the
        // device made goes with its context.
        Log::render.error(
            "[GPU] the device's context cannot be made current; its objects go "
            "with the context");
        queue_->abandonGLObjects();
        return;
    }
    glDebugMessageCallback(nullptr, nullptr);
    queue_.reset();
    pool_->clear();
    pool_.reset();
    glDeleteVertexArrays(1, &vertexArray_);
}

void GPUDevice::finish() const {
    glFinish();
}

std::expected<std::unique_ptr<GLContext>, std::string> GPUDevice::makeSharedContext() const {
    // eglCreateContext with a share context must not race the shared context's own use of
    // the share list; one at a time.
    std::lock_guard guard(sharedContextLock);
    return GLContext::create(context_.get());
}

}  // namespace lumetra
