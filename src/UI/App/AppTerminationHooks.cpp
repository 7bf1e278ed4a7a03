/*
 * Runs the installed shut-down callbacks in a fixed order: stream, diagnostics dump, saves,
 * server, and last the clean-session mark. The synchronous and asynchronous roads share
 * beginShutdown() and differ in how they wait for the server. Empty callbacks are skipped.
 */
#include "UI/App/AppTerminationHooks.h"

#include "Diagnostics/CrashCapture.h"

namespace lumetra {

AppTerminationHooks& AppTerminationHooks::shared() {
    static AppTerminationHooks hooks;
    return hooks;
}

AppTerminationHooks::AppTerminationHooks()
    : AppTerminationHooks(CrashCapture::defaultDirectory()) {}

AppTerminationHooks::AppTerminationHooks(std::filesystem::path crashDirectory)
    : crashDirectory(std::move(crashDirectory)) {}

void AppTerminationHooks::step(const char* name) const {
    if (onShutdownStep) {
        onShutdownStep(name);
    }
}

void AppTerminationHooks::beginShutdown() {
    // Set before the first callback, so a callback that asks for the shut-down again returns at
    // once instead of running the steps twice.
    shutdownCompleted_ = true;
    step("stopping the stream");
    if (stopStream) {
        stopStream();
    }
    step("flushing persistence");
    if (writeDiagnosticsDump) {
        writeDiagnosticsDump();
    }
    if (flushPersistence) {
        flushPersistence();
    }
}

void AppTerminationHooks::completeShutdown() {
    if (shutdownCompleted_) {
        return;
    }
    beginShutdown();
    step("stopping the server");
    if (stopServer) {
        stopServer();
    }
    step("marking the session clean");
    // Marked last: if an earlier step never returns, the session is not recorded as clean.
    CrashCapture::markCleanShutdown(crashDirectory);
}

void AppTerminationHooks::completeShutdownAsync(std::function<void()> completion) {
    // When the work has already begun, completion runs at once, even if an earlier asynchronous
    // server stop is still under way.
    if (shutdownCompleted_ || !stopServerAsync) {
        completeShutdown();
        completion();
        return;
    }
    beginShutdown();
    step("stopping the server");
    // The callback uses this to report its step, so the hooks object must outlive the server stop.
    stopServerAsync([this, directory = crashDirectory, completion = std::move(completion)] {
        step("marking the session clean");
        CrashCapture::markCleanShutdown(directory);
        completion();
    });
}

}  // namespace lumetra
