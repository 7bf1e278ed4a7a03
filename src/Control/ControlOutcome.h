#pragma once

#include "Control/ControlError.h"
#include "Control/ControlEvent.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumetra {

// An accepted command's answer.
struct ControlAck {
    std::string id;
    // The reply event of "hello", "discover.request" and "ping"; absent for every other command.
    std::optional<ControlEvent> payload;
    // The applied parts of a "state.patch".
    std::optional<std::vector<std::string>> applied;

    bool operator==(const ControlAck&) const = default;
};

// The one answer of every command: accepted with an ack, or rejected with an error.
class ControlOutcome {
public:
    static ControlOutcome accepted(ControlAck ack) { return ControlOutcome(std::move(ack)); }
    static ControlOutcome rejected(ControlError error) { return ControlOutcome(std::move(error)); }

    bool isAccepted() const { return std::holds_alternative<ControlAck>(value_); }
    const ControlAck* ack() const { return std::get_if<ControlAck>(&value_); }
    const ControlError* error() const { return std::get_if<ControlError>(&value_); }

    // The one event a transport sends for it: the error event, the ack's payload event itself,
    // or a plain "ack".
    ControlEvent wireEvent() const;

    bool operator==(const ControlOutcome&) const = default;

private:
    explicit ControlOutcome(std::variant<ControlAck, ControlError> value)
        : value_(std::move(value)) {}

    std::variant<ControlAck, ControlError> value_;
};

// The "error" event of a refusal or of a message that failed to decode.
ControlEvent::ErrorEvent errorEvent(const ControlError& error);

}  // namespace lumetra
