#pragma once

#include <expected>
#include <memory>
#include <string>

namespace lumetra {

// A headless OpenGL 4.5 core context made through EGL: on the first EGL device
// (EGL_EXT_platform_device) when the driver offers one, else on Mesa's surfaceless platform.
// It has no default framebuffer; all drawing goes to textures. A context is current on one
// thread at a time.
class GLContext {
public:
    // A new context; when shareWith is given, textures, buffers and programs are shared with it.
    static std::expected<std::unique_ptr<GLContext>, std::string> create(
        const GLContext* shareWith = nullptr);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread.
    bool makeCurrent() const;
    // Leaves the calling thread without a current context.
    void releaseCurrent() const;
    bool isCurrent() const;

    // "device" or "surfaceless".
    const std::string& platformName() const { return platformName_; }

private:
    GLContext() = default;

    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string platformName_;
};

}  // namespace lumetra
