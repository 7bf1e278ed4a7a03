#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Process/SignalDescriptor.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class AppTerminationHooks;
class MainQueue;

// The orderly stop when the system asks from outside: SIGTERM (a logout, a service manager, a
// kill) and SIGINT (Ctrl+C in the terminal) run the quit's shut-down order without a dialog,
// under a hard deadline. The signals are blocked at the top of main and read from a signal
// descriptor watched on the main queue, so the handling runs on the main thread as ordinary
// code. Main thread, except the deadline (see ShutdownDeadline).
class SignalShutdown {
public:
    using Exit = std::function<void(int status)>;
    static constexpr double deadlineSeconds = 15.0;

    static SignalShutdown& shared();
    SignalShutdown() = default;

    // Blocks SIGTERM and SIGINT in the calling thread; main calls it first, before any thread
    // exists, so that every thread inherits the mask.
    static void blockTerminationSignals();

    // Installs the signal path over the hooks; exit ends the event loop with the status given
    // (the quit's own road out).
    void install(AppTerminationHooks& hooks, Exit exit, MainQueue& queue);
    // Reads SIGTERM and SIGINT and runs terminate once, for the first one. A second install
    // does nothing. False when the signal descriptor could not be opened (logged).
    bool install(std::function<void()> terminate, MainQueue& queue);
    bool isInstalled() const { return watch_.isActive(); }
    bool isHandling() const { return handling_; }

    // The first signal logs itself and runs terminate; later ones are ignored.
    void handleSignal(int signal, const std::function<void()>& terminate);

    // The shut-down order: recordings finished (at most the hooks' flush timeout), then the
    // hooks' shut-down work, then exit(0). A deadline, seconds from now, ends the process from
    // another thread when the order has not finished by then: status 1 with the unfinished
    // step named on standard error and the session left marked unclean (0 when only the exit
    // was left, which includes the destructors after exit). Returns before the shut-down has
    // finished.
    static void orderlyTerminate(AppTerminationHooks& hooks, double deadline, Exit exit);

private:
    std::optional<SignalDescriptor> descriptor_;
    Cancellable watch_;
    bool handling_ = false;
};

}  // namespace lumetra
