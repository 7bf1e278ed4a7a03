/*
 * Creates OpenGL contexts that need no window or surface, through EGL. The first request picks one
 * display for the whole process by making a trial context on each candidate in turn, and later
 * requests reuse that choice, even when it was a failure. Each GLContext then owns one EGL context
 * on the common display and can share objects with another. It has to be made current on a thread
 * before GL is called there.
 */
#include "Platform/GPU/GLContext.h"

#include <epoxy/egl.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace lumetra {

namespace {

// Either display is set and platform names its kind, or display is EGL_NO_DISPLAY and error says
// why.
struct DisplayChoice {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string platform;
    std::string error;
};

// Matches a whole name in a space-separated list: "EGL_EXT_device" is not found in
// "EGL_EXT_device_base". A null list, which EGL returns when the query fails, counts as empty.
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

// Folds a missing display and a failed initialisation into EGL_NO_DISPLAY, so the caller has a
// single case to test.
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

// A desktop OpenGL 4.5 core context on display; the display must allow it current without a
// surface.
std::expected<EGLContext, std::string> makeContext(EGLDisplay display, EGLContext share) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        return std::unexpected("EGL display cannot make a context current without a surface");
    }
    // EGL keeps the bound API per thread and starts with OpenGL ES, so it is bound before every
    // creation rather than once for the process.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        return std::unexpected("EGL display has no desktop OpenGL");
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig can succeed with no match at all, so the count is tested as well.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
            return std::unexpected("no EGL config for desktop OpenGL");
        }
    }
    // Pairs of name and value, ended by EGL_NONE. Version 4.5 brings calls such as
    // glCreateQueries, which the command queue uses, and the debug flag asks the driver for
    // debug-output messages.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_CONTEXT_OPENGL_DEBUG,
                                        EGL_TRUE,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, share, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        // The error code is read straight after the failure, because each further EGL call
        // replaces it.
        return std::unexpected(std::string("cannot create an OpenGL 4.5 core context (EGL error ") +
                               std::to_string(eglGetError()) + ")");
    }
    return context;
}

// One display for the process, chosen once: the first that makes the context we need, a
// device before Mesa's surfaceless platform.
const DisplayChoice& processDisplay() {
    // A static local is initialised once, even when several threads arrive together. A failure is
    // kept too, so a device that appears later is not tried.
    static const DisplayChoice choice = [] {
        DisplayChoice result;
        std::string lastError;
        auto choose = [&](EGLDisplay candidate, const char* platform) {
            EGLDisplay display = initialised(candidate);
            if (display == EGL_NO_DISPLAY) {
                return false;
            }
            auto context = makeContext(display, EGL_NO_CONTEXT);
            if (!context) {
                lastError = context.error();
                // A display that cannot make the context is terminated, which frees what its
                // initialisation took. The chosen one stays initialised, as every later context is
                // made on it.
                eglTerminate(display);
                return false;
            }
            eglDestroyContext(display, *context);
            result.display = display;
            result.platform = platform;
            return true;
        };
        // Asked without a display, this lists the client extensions. It gives null where EGL has
        // no such list, and then neither platform below is tried.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        bool chosen = false;
        if (hasExtension(clientExtensions, "EGL_EXT_platform_device") &&
            hasExtension(clientExtensions, "EGL_EXT_device_enumeration")) {
            // At most eight devices are listed, and they are tried in EGL's order until one works.
            EGLDeviceEXT devices[8];
            EGLint count = 0;
            if (eglQueryDevicesEXT(8, devices, &count)) {
                for (EGLint i = 0; i < count && !chosen; ++i) {
                    chosen = choose(
                        eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr),
                        "device");
                }
            }
        }
        if (!chosen && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            chosen = choose(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA,
                                                     EGL_DEFAULT_DISPLAY, nullptr),
                            "surfaceless");
        }
        // Only the last candidate's error is reported. When no display could even be initialised
        // there is none, and the general message is used.
        if (!chosen) {
            result.error = lastError.empty() ? "no EGL device or surfaceless display"
                                             : "no EGL display makes the context: " + lastError;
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
    // Sharing is fixed when the context is created and needs both contexts on the same display,
    // which the single process display ensures.
    EGLContext share = shareWith ? static_cast<EGLContext>(shareWith->context_) : EGL_NO_CONTEXT;
    auto context = makeContext(choice.display, share);
    if (!context) {
        return std::unexpected(context.error());
    }
    std::unique_ptr<GLContext> result(new GLContext());
    result->display_ = choice.display;
    result->context_ = *context;
    result->platformName_ = choice.platform;
    return result;
}

GLContext::~GLContext() {
    if (context_) {
        // EGL puts off destroying a context that is still current, so it is released first if this
        // thread holds it. The display is left alone because other contexts use it.
        if (isCurrent()) {
            releaseCurrent();
        }
        eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
    }
}

// With no surface there is no default framebuffer to draw to, so rendering needs framebuffer
// objects. EGL refuses a context that is current on another thread, and the result is then false.
bool GLContext::makeCurrent() const {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::releaseCurrent() const {
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   EGL_NO_CONTEXT);
}

// The answer holds for the calling thread only, since each thread has its own current context.
bool GLContext::isCurrent() const {
    return eglGetCurrentContext() == context_;
}

}  // namespace lumetra
