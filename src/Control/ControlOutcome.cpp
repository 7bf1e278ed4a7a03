/*
 * Turns a command's outcome into the single event to send: an error first, then the ack's payload,
 * else a plain ack.
 */
#include "Control/ControlOutcome.h"

namespace lumetra {

ControlEvent::ErrorEvent errorEvent(const ControlError& error) {
    ControlEvent::ErrorEvent event;
    event.id = error.id;
    event.code = std::string(rawValue(error.code));
    event.message = error.message;
    event.detail = error.detail;
    return event;
}

ControlEvent ControlOutcome::wireEvent() const {
    if (const auto* failure = error()) {
        return errorEvent(*failure);
    }
    const ControlAck& accepted = *ack();
    if (accepted.payload) {
        // The payload goes out alone; the ack's own id and applied parts are not added to it.
        return *accepted.payload;
    }
    ControlEvent::Ack event;
    event.id = accepted.id;
    event.applied = accepted.applied;
    return event;
}

}  // namespace lumetra
