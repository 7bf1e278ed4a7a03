/*
 * Runs the app's shutdown once per instance, blocking or asynchronously: the flush hook comes
 * first, then the server stops, and after that the crash directory is marked as cleanly shut down.
 */
#include "AppTerminationHooks.h"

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

void AppTerminationHooks::beginShutdown() {
    // Set before the hooks run, so a shutdown request made from inside one of them returns without
    // repeating the work.
    shutdownCompleted_ = true;
    // The developer diagnostics dump (writeForTermination) comes here, first.
    if (flushPersistence) {
        flushPersistence();
    }
}

void AppTerminationHooks::completeShutdown() {
    if (shutdownCompleted_) {
        return;
    }
    beginShutdown();
    if (stopServer) {
        stopServer();
    }
    CrashCapture::markCleanShutdown(crashDirectory);
}

void AppTerminationHooks::completeShutdownAsync(std::function<void()> completion) {
    // After an earlier shutdown completeShutdown returns at once, but completion is still called.
    if (shutdownCompleted_ || !stopServerAsync) {
        completeShutdown();
        completion();
        return;
    }
    beginShutdown();
    stopServerAsync([directory = crashDirectory, completion = std::move(completion)] {
        CrashCapture::markCleanShutdown(directory);
        completion();
    });
}

}  // namespace lumetra
