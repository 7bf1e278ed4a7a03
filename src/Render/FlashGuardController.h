#pragma once

#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Signal.h"
#include "Render/FlashGuard.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::FlashGuard {

// Owns the guard's state (the gate: detector and hold counters) and publishes its mode for the
// show-state chip, the control state broadcast and diagnostics; writes an operator event when
// limiting starts and stops, at most one per 5 s. Whether the guard runs at all is fixed at
// construction: a controller made disabled reports overridden for its whole life. Main thread.
class Controller : public ObservableObject {
public:
    using LogSink = std::function<void(std::string_view text)>;

    // clock defaults to the monotonic uptime (the host's media time); log to the shared event
    // log under "show".
    explicit Controller(bool enabled, MonotonicClock clock = {}, LogSink log = {});

    Mode mode() const { return mode_; }
    bool isEnabled() const { return enabled_; }
    double now() const { return clock_(); }

    // limiting while the last hold is less than 1.5 s old, else active; publishes a change and
    // writes the event for it. Called after every composite while the guard is enabled; does
    // nothing on a disabled controller.
    void refreshMode(double now);

    // "Flash guard: <mode>, held <n> frames this session".
    std::string diagnosticsLine() const;

    // The detector and the hold counters; the per-tick composer updates them.
    Gate gate;

private:
    const bool enabled_;
    Mode mode_;
    MonotonicClock clock_;
    LogSink log_;
    std::optional<double> lastLoggedAt_;
};

}  // namespace lumetra::FlashGuard
