#pragma once

#include "Recording/TerminationRecordings.h"
#include "UI/Show/ShowLiveness.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// Set once the termination is under way (a confirmed quit, or a termination signal); never
// cleared. Main thread.
struct AppTermination {
    static inline bool isTerminating = false;
};

// The one shut-down hooks object: what the quit and the termination signal run, filled by the
// launch and by the main window's first appearance. Its shut-down work (the flush of pending
// saves, the server stop, the removal of the session-active marker) runs once per process,
// whichever road asks first. Main thread.
class AppTerminationHooks {
public:
    // The process-wide hooks, made on first use.
    static AppTerminationHooks& shared();

    // Its crash directory is CrashCapture's default folder.
    AppTerminationHooks();
    explicit AppTerminationHooks(std::filesystem::path crashDirectory);

    // Held strongly: finished at quit.
    std::shared_ptr<TerminationRecordings> recordings;
    // Stops the local media server and returns once it has stopped.
    std::function<void()> stopServer;
    // The same stop; calls done on the main thread once the server has stopped.
    std::function<void(std::function<void()> done)> stopServerAsync;
    // Ends the live stream (its publisher says goodbye on its own queue).
    std::function<void()> stopStream;
    // Writes the developer diagnostics dump a last time, first of the flush.
    std::function<void()> writeDiagnosticsDump;
    // Writes every pending state save at once.
    std::function<void()> flushPersistence;
    // What of the show is live now.
    std::function<ShowLiveness()> liveness;
    // The coming quit is the updater's relaunch: no question is asked.
    bool isUpdaterRelaunch = false;
    // Seconds the quit lets recordings finish.
    double flushTimeout = 8.0;
    // Told the name of each shut-down step as it begins ("stopping the server"), a string
    // literal; the termination signal's deadline names the one that did not finish.
    std::function<void(const char* step)> onShutdownStep;
    // Where the session-active marker lives.
    std::filesystem::path crashDirectory;

    // Runs the shut-down work now, unless it has begun already.
    void completeShutdown();
    // Runs it with the asynchronous server stop when one is installed and the work has not
    // begun; completion runs on the main thread when done (at once otherwise). Returns at once.
    void completeShutdownAsync(std::function<void()> completion);
    // The shut-down work has begun.
    bool shutdownCompleted() const { return shutdownCompleted_; }

private:
    void beginShutdown();
    void step(const char* name) const;

    bool shutdownCompleted_ = false;
};

}  // namespace lumetra
