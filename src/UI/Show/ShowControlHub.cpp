/*
 * Forwards the panic, its log entry and the save to the control hub, locking the weak reference
 * anew in each call: the hub lives through that call but may be gone by the next.
 */
#include "UI/Show/ShowControlHub.h"

#include "Control/ControlHub.h"

namespace lumetra {

ControlOutcome ShowControlHub::handlePanic(const ControlCommand::Panic& command) {
    if (auto hub = hub_.lock()) {
        return hub->handlePanic(command);
    }
    // An error outcome, not silence, makes the performer take its refusal branch and skip the
    // save.
    return ControlOutcome::rejected({.id = command.id,
                                     .code = ControlErrorCode::internal,
                                     .message = "the control hub is gone"});
}

void ShowControlHub::log(const ControlCommand& command, const std::string& outcome,
                         const std::optional<std::string>& detail) {
    if (auto hub = hub_.lock()) {
        hub->log(command, outcome, detail ? std::optional<std::string_view>(*detail) : std::nullopt,
                 std::nullopt);
    }
}

void ShowControlHub::saveControlState() {
    if (auto hub = hub_.lock()) {
        hub->persistence().scheduleSave(hub->captureForPersistence());
    }
}

}  // namespace lumetra
