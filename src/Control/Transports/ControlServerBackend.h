#pragma once

#include "Control/Transports/ControlMessage.h"
#include "Platform/Text/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

class WSConnection;

// What the control server asks of the control system: the bodies of its read routes, the
// command gate of POST "/command", and what a WebSocket session does with each message. Main
// thread; messages arrive decoded (the decode ran on the server's worker).
class ControlServerBackend {
public:
    virtual ~ControlServerBackend() = default;

    // The "discover.reply" event of GET "/discover"; empty when encoding failed.
    virtual std::string discoverReply() = 0;
    // The state snapshot of GET "/state"; empty when encoding failed.
    virtual std::string stateSnapshot() = 0;
    // The performance snapshot of GET "/perf"; none when no provider exists (503).
    virtual std::optional<std::string> perfSnapshot() = 0;
    // The JSON reply to a POST "/command" body from a client host (fingerprinted).
    virtual std::string handleCommand(const ControlMessage& body, const std::string& clientKey) = 0;
    // One text or binary message of a session; replies go out through session.sendText.
    virtual void handleSessionMessage(WSConnection& session, const ControlMessage& message) = 0;
    // The session is gone: forget what was kept for it (its subscription).
    virtual void sessionClosed(const UUID& id) = 0;
};

}  // namespace lumetra
