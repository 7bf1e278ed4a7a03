#pragma once

#include "Control/ControlCommand.h"

#include <string_view>

namespace lumetra {

// The answers of the control server's rate limits, and the commands that skip them.
namespace ControlRateLimitText {

inline constexpr std::string_view lane =
    "client rate limit exceeded (>200 msg/s sustained or >1000 burst)";
inline constexpr std::string_view connection =
    "connection rate limit exceeded (>200 msg/s sustained or >1000 burst)";
inline constexpr std::string_view aggregate =
    "aggregate control-plane rate limit exceeded (>400 msg/s sustained or >2000 burst across "
    "all connections)";

// "hello", "ping", "panic" and a "trigger.fire" named exactly "panic" skip every limit, and
// their replies are never dropped.
inline bool isPriority(const ControlCommand& command) {
    switch (command.kind()) {
        case ControlCommand::Kind::hello:
        case ControlCommand::Kind::ping:
        case ControlCommand::Kind::panic:
            return true;
        case ControlCommand::Kind::triggerFire:
            return command.get<ControlCommand::TriggerFire>()->name == "panic";
        default:
            return false;
    }
}

}  // namespace ControlRateLimitText

}  // namespace lumetra
