/*
 * Turns SIGTERM and SIGINT into an ordinary callback on the main queue, and holds the shut-down
 * sequence that callback can run. install opens the descriptor and watches it, handleSignal lets
 * the first signal through, and orderlyTerminate chains its steps through callbacks that share one
 * deadline timer.
 */
#include "UI/App/SignalShutdown.h"

#include "Diagnostics/EventLog.h"
#include "Diagnostics/ShutdownDeadline.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "UI/App/AppTerminationHooks.h"

#include <signal.h>

#include <cstring>

namespace lumetra {

SignalShutdown& SignalShutdown::shared() {
    // Never destroyed: a signal may arrive while static objects are being torn down.
    static auto* instance = new SignalShutdown();
    return *instance;
}

void SignalShutdown::blockTerminationSignals() {
    SignalDescriptor::blockInCallingThread({SIGTERM, SIGINT});
}

void SignalShutdown::install(AppTerminationHooks& hooks, Exit exit, MainQueue& queue) {
    install([&hooks, exit = std::move(exit)] { orderlyTerminate(hooks, deadlineSeconds, exit); },
            queue);
}

bool SignalShutdown::install(std::function<void()> terminate, MainQueue& queue) {
    // A later call's terminate is dropped although the answer is true. After a failed open
    // descriptor_ is still empty, so install can be tried again.
    if (descriptor_) {
        return true;
    }
    blockTerminationSignals();
    auto opened = SignalDescriptor::open({SIGTERM, SIGINT});
    if (!opened) {
        Log::diagnostics.error("[Shutdown] cannot read termination signals: {}",
                               std::strerror(opened.error()));
        return false;
    }
    descriptor_.emplace(std::move(*opened));
    watch_ = queue.watchReadable(descriptor_->fd(), [this, terminate = std::move(terminate)] {
        // Empties the descriptor in one go: with both signals pending, the first runs terminate
        // and the second is dropped by handling_.
        while (const auto signal = descriptor_->read()) {
            handleSignal(*signal, terminate);
        }
    });
    return true;
}

void SignalShutdown::handleSignal(int signal, const std::function<void()>& terminate) {
    if (handling_) {
        return;
    }
    // Set before terminate runs and not cleared again, so a signal that comes during the shut-down
    // cannot start another.
    handling_ = true;
    const std::string name = "SIG" + SignalDescriptor::name(signal);
    Log::diagnostics.info("[Shutdown] terminated by {}; running the orderly shutdown", name);
    EventLog::shared().record("app", "terminated by " + name);
    terminate();
}

void SignalShutdown::orderlyTerminate(AppTerminationHooks& hooks, double deadline, Exit exit) {
    AppTermination::isTerminating = true;
    auto timer = ShutdownDeadline::start(deadline);
    hooks.onShutdownStep = [timer](const char* step) { timer->setStep(step); };
    // Holds timer and exit by value because this function returns before the steps run; hooks is
    // held by reference and must outlive them.
    auto finalSteps = [&hooks, timer, exit] {
        hooks.completeShutdownAsync([&hooks, timer, exit] {
            hooks.onShutdownStep = {};
            // Left armed: the destructors after the event loop join worker threads, and the
            // deadline still ends the process (with 0) should one of them never return.
            timer->stepsDone();
            exit(0);
        });
    };
    if (hooks.recordings && hooks.recordings->hasRecordingsInFlight()) {
        timer->setStep("finishing the recordings");
        // The flush result is ignored, so the final steps follow a timeout as well. Posting them
        // brings them to the main queue whatever thread reports the result.
        hooks.recordings->finalizeAllForTermination(
            hooks.flushTimeout,
            [finalSteps](TerminationFlushResult) { MainQueue::shared().post(finalSteps); });
        return;
    }
    finalSteps();
}

}  // namespace lumetra
