#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class EventLog;
class RoomParticipantRemoving;

// Removes a re-joining phone's stale session from the room and confirms it by polling the
// participant list, raced against a watchdog: the first result wins. Main thread: every
// callback, sleep and completion runs there.
namespace RejoinEviction {

// Calls the function after the seconds, on the main thread.
using Sleep = std::function<void(double seconds, std::function<void()>)>;
using Now = std::function<double()>;

struct Parameters {
    std::string identity;
    std::optional<std::string> registeredSid;
    bool rejoin = false;
    std::string room;
    double timeout = 2.0;
    double pollInterval = 0.2;
};

// Answers false at once (no call) without rejoin or a registered SID. The evictor's sleep and
// the watchdog's are apart, as the watchdog must not depend on the poll's pacing.
void perform(Parameters parameters, std::shared_ptr<RoomParticipantRemoving> admin, Sleep sleep,
             Sleep watchdogSleep, Now now, EventLog& eventLog,
             std::function<void(bool)> completion);

}  // namespace RejoinEviction

}  // namespace lumetra
