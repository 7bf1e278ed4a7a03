#pragma once

#include "UI/App/AppTerminationHooks.h"

#include <functional>
#include <string>
#include <vector>

namespace lumetra {

// The application's answer to its life cycle, above the toolkit: the quit road (confirm when a
// show is live, let the recordings in flight finish while termination waits, then the
// shut-down work once, then confirm), the last clean-up before the process ends, and what
// happens when launching finishes. The toolkit's side (alerts, the deferred answer, the event
// loop) comes in through Platform. Main thread.
class LumetraApplicationDelegate {
public:
    // The answer to a request to terminate: cancelled, or confirmed later through
    // Platform::replyToApplicationShouldTerminate.
    enum class TerminateReply { cancel, later };

    struct Platform {
        // A modal warning with "Cancel" (first, the default) and the confirm button; true only
        // for the confirm button.
        std::function<bool(const std::string& message, const std::string& informative,
                           const std::string& confirm)>
            runConfirmation;
        // A modal warning with one button; returns once dismissed.
        std::function<void(const std::string& message, const std::string& informative,
                           const std::string& button)>
            runWarning;
        // The deferred answer: true lets the process end.
        std::function<void(bool)> replyToApplicationShouldTerminate;
        // The dark appearance, whatever the desktop's setting.
        std::function<void()> setDarkAppearance;
        // The application icon from its resources.
        std::function<void()> installDockIcon;
        // Ends the event loop with a status after the last clean-up, the quit's road out; the
        // termination signals take it once launching has finished. Absent: signals keep
        // their default action.
        std::function<void(int status)> endEventLoop;
    };

    static constexpr double willTerminateRecordingTimeout = 6.0;

    explicit LumetraApplicationDelegate(Platform platform,
                                        AppTerminationHooks& hooks = terminationHooks());

    // The process-wide hooks (AppTerminationHooks::shared()).
    static AppTerminationHooks& terminationHooks();

    TerminateReply applicationShouldTerminate();
    // After the confirmation, before the process ends.
    void applicationWillTerminate();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();

    // The texts of the two alerts.
    static std::string liveShowInformativeText(const ShowLiveness& liveness);
    static std::string flushTimeoutInformativeText(const std::vector<std::string>& timedOut);

private:
    void finishedRecordings(const TerminationFlushResult& result);
    void shutDownAndConfirm();

    Platform platform_;
    AppTerminationHooks& hooks_;
};

}  // namespace lumetra
