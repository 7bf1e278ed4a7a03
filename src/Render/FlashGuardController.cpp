/*
 * Derives the guard's mode from the time of the last held frame and reports changes to observers
 * and the event log. The composer updates the public gate, and refreshMode then reads it, so a
 * hold shows up in the mode at the next refresh.
 */
#include "Render/FlashGuardController.h"

#include "Diagnostics/EventLog.h"

#include <fmt/format.h>

namespace lumetra::FlashGuard {

namespace {

constexpr double limitingSeconds = 1.5;
constexpr double eventSpacingSeconds = 5;

}  // namespace

Controller::Controller(bool enabled, MonotonicClock clock, LogSink log)
    : enabled_(enabled),
      mode_(enabled ? Mode::active : Mode::overridden),
      clock_(clock ? std::move(clock) : systemMonotonicClock()),
      log_(log ? std::move(log)
               : LogSink([](std::string_view text) { EventLog::shared().record("show", text); })) {}

void Controller::refreshMode(double now) {
    if (!enabled_) {
        return;
    }
    const std::optional<double>& lastHoldAt = gate.lastHoldAt;
    // A hold at 10.0 s still limits at 11.4 s but not at 11.5 s; one later than now is ignored.
    Mode next = lastHoldAt && *lastHoldAt <= now && now - *lastHoldAt < limitingSeconds
                    ? Mode::limiting
                    : Mode::active;
    if (next == mode_) {
        return;
    }
    Mode previous = mode_;
    // An observer that runs during this call still reads the previous mode.
    publishChange();
    mode_ = next;
    std::string text;
    if (next == Mode::limiting) {
        text = "flash guard limiting: output held to the flash budget";
    } else if (previous == Mode::limiting) {
        text = fmt::format("flash guard stopped limiting ({})", modeName(next));
    } else {
        return;
    }
    // Only the text is throttled, not the mode change. After a line at 10 s, a stop at 12 s goes
    // unwritten.
    if (!lastLoggedAt_ || *lastLoggedAt_ > now || now - *lastLoggedAt_ >= eventSpacingSeconds) {
        log_(text);
        lastLoggedAt_ = now;
    }
}

std::string Controller::diagnosticsLine() const {
    return fmt::format("Flash guard: {}, held {} frames this session", modeName(mode_),
                       gate.heldFrames);
}

}  // namespace lumetra::FlashGuard
