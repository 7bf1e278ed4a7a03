/*
 * Takes a quit request through consent, recording flush and shutdown, then gives the toolkit its
 * deferred answer. applicationShouldTerminate either cancels or returns later; on the second path
 * shutDownAndConfirm is reached directly, or through finishedRecordings once the flush has
 * reported. applicationWillTerminate then does a last blocking pass over the same hooks. Platform
 * callbacks are tested before each call, so a toolkit may leave some empty.
 */
#include "UI/App/LumetraApplicationDelegate.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/App/SignalShutdown.h"

#include <fmt/format.h>

namespace lumetra {

LumetraApplicationDelegate::LumetraApplicationDelegate(Platform platform,
                                                       AppTerminationHooks& hooks)
    : platform_(std::move(platform)), hooks_(hooks) {}

AppTerminationHooks& LumetraApplicationDelegate::terminationHooks() {
    return AppTerminationHooks::shared();
}

std::string LumetraApplicationDelegate::liveShowInformativeText(const ShowLiveness& liveness) {
    return liveness.quitInformativeText();
}

std::string LumetraApplicationDelegate::flushTimeoutInformativeText(
    const std::vector<std::string>& timedOut) {
    return fmt::format(
        "{} did not finish saving before quit, so the clip may be incomplete or unplayable.",
        fmt::join(timedOut, ", "));
}

LumetraApplicationDelegate::TerminateReply
LumetraApplicationDelegate::applicationShouldTerminate() {
    // No liveness probe yet: the main window never appeared, nothing of a show can run.
    const ShowLiveness liveness = hooks_.liveness ? hooks_.liveness() : ShowLiveness{};
    // An updater relaunch skips the question even while a show is live.
    if (!hooks_.isUpdaterRelaunch && liveness.isLive()) {
        // With no runConfirmation installed, consent is false, so quitting during a live show is
        // cancelled rather than going ahead unasked.
        const bool consent = platform_.runConfirmation &&
                             platform_.runConfirmation("A show is live — quit LUMETRA?",
                                                       liveShowInformativeText(liveness), "Quit");
        if (!consent) {
            return TerminateReply::cancel;
        }
    }
    // Set after the last point where the quit can be cancelled, so a refused quit leaves the flag
    // untouched.
    AppTermination::isTerminating = true;
    if (hooks_.recordings && hooks_.recordings->hasRecordingsInFlight()) {
        Log::recording.info(
            "[Recording] quit requested with recordings in flight; finalizing before terminate");
        // The callback captures this, so the delegate must stay alive until the flush reports.
        hooks_.recordings->finalizeAllForTermination(
            hooks_.flushTimeout,
            [this](TerminationFlushResult result) { finishedRecordings(result); });
        return TerminateReply::later;
    }
    shutDownAndConfirm();
    return TerminateReply::later;
}

void LumetraApplicationDelegate::finishedRecordings(const TerminationFlushResult& result) {
    // A timeout does not stop the quit: the clips are logged and the warning shown, then shutdown
    // runs as it does after a complete flush.
    if (!result.timedOut.empty()) {
        Log::recording.error("[Recording] quit proceeding with unfinalized clip(s): {}",
                             fmt::join(result.timedOut, ", "));
        if (platform_.runWarning) {
            platform_.runWarning("A recording could not be finalized in time",
                                 flushTimeoutInformativeText(result.timedOut), "Quit Anyway");
        }
    }
    shutDownAndConfirm();
}

void LumetraApplicationDelegate::shutDownAndConfirm() {
    // The reply is copied into the callback, which therefore needs nothing from the delegate when
    // it runs.
    hooks_.completeShutdownAsync([reply = platform_.replyToApplicationShouldTerminate] {
        if (reply) {
            reply(true);
        }
    });
}

void LumetraApplicationDelegate::applicationWillTerminate() {
    if (hooks_.recordings) {
        // Blocks with its own timeout, 6.0, separate from the flushTimeout of the asynchronous
        // flush.
        hooks_.recordings->stopAllSynchronouslyForTermination(willTerminateRecordingTimeout);
    }
    if (hooks_.stopStream) {
        hooks_.stopStream();
    }
    hooks_.completeShutdown();
}

void LumetraApplicationDelegate::applicationDidFinishLaunching() {
    if (platform_.endEventLoop) {
        SignalShutdown::shared().install(hooks_, platform_.endEventLoop, MainQueue::shared());
    }
    if (platform_.setDarkAppearance) {
        platform_.setDarkAppearance();
    }
    if (platform_.installDockIcon) {
        platform_.installDockIcon();
    }
}

void LumetraApplicationDelegate::applicationDidBecomeActive() {
    if (platform_.installDockIcon) {
        platform_.installDockIcon();
    }
}

}  // namespace lumetra
