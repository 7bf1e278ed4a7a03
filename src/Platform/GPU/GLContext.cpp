#include "Platform/GPU/GLContext.h"

#include <epoxy/egl.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace lumetra {

namespace {

struct DisplayChoice {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string platform;
    std::string error;
};

bool hasExtension(const char* list, std::string_view name) {
    if (!list) {
        return false;
    }
    std::string_view all(list);
    std::size_t at = 0;
    while ((at = all.find(name, at)) != std::string_view::npos) {
        bool startOk = at == 0 || all[at - 1] == ' ';
        bool endOk = at + name.size() == all.size() || all[at + name.size()] == ' ';
        if (startOk && endOk) {
            return true;
        }
        at += name.size();
    }
    return false;
}

EGLDisplay initialised(EGLDisplay display) {
    if (display == EGL_NO_DISPLAY) {
        return display;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        return EGL_NO_DISPLAY;
    }
    return display;
}

// One display for the process, chosen once.
const DisplayChoice& processDisplay() {
    static const DisplayChoice choice = [] {
        DisplayChoice result;
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (hasExtension(clientExtensions, "EGL_EXT_platform_device") &&
            hasExtension(clientExtensions, "EGL_EXT_device_enumeration")) {
            EGLDeviceEXT devices[8];
            EGLint count = 0;
            if (eglQueryDevicesEXT(8, devices, &count) && count > 0) {
                for (EGLint i = 0; i < count && result.display == EGL_NO_DISPLAY; ++i) {
                    result.display = initialised(
                        eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
                }
                if (result.display != EGL_NO_DISPLAY) {
                    result.platform = "device";
                }
            }
        }
        if (result.display == EGL_NO_DISPLAY &&
            hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            result.display = initialised(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA,
                                                                  EGL_DEFAULT_DISPLAY, nullptr));
            if (result.display != EGL_NO_DISPLAY) {
                result.platform = "surfaceless";
            }
        }
        if (result.display == EGL_NO_DISPLAY) {
            result.error = "no EGL device or surfaceless display";
        }
        return result;
    }();
    return choice;
}

}  // namespace

std::expected<std::unique_ptr<GLContext>, std::string> GLContext::create(
    const GLContext* shareWith) {
    const DisplayChoice& choice = processDisplay();
    if (choice.display == EGL_NO_DISPLAY) {
        return std::unexpected(choice.error);
    }
    EGLDisplay display = choice.display;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        return std::unexpected("EGL display cannot make a context current without a surface");
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        return std::unexpected("EGL display has no desktop OpenGL");
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
            return std::unexpected("no EGL config for desktop OpenGL");
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_CONTEXT_OPENGL_DEBUG,
                                        EGL_TRUE,
                                        EGL_NONE};
    EGLContext share = shareWith ? static_cast<EGLContext>(shareWith->context_) : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display, config, share, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        return std::unexpected(std::string("cannot create an OpenGL 4.5 core context (EGL error ") +
                               std::to_string(eglGetError()) + ")");
    }
    std::unique_ptr<GLContext> result(new GLContext());
    result->display_ = display;
    result->context_ = context;
    result->platformName_ = choice.platform;
    return result;
}

GLContext::~GLContext() {
    if (context_) {
        if (isCurrent()) {
            releaseCurrent();
        }
        eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
    }
}

bool GLContext::makeCurrent() const {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::releaseCurrent() const {
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   EGL_NO_CONTEXT);
}

bool GLContext::isCurrent() const {
    return eglGetCurrentContext() == context_;
}

}  // namespace lumetra
