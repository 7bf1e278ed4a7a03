#pragma once

#include "Control/ControlAggregateLimiter.h"
#include "Control/ControlRateLimiter.h"
#include "Control/ControlReplayCache.h"
#include "Control/Transports/ControlServerBackend.h"
#include "Control/Transports/HTTPCommandGate.h"
#include "Platform/Runtime/MainQueue.h"

#include <memory>
#include <unordered_map>

namespace lumetra {

class ControlHub;

// The control server over the hub: the read routes from its registry, POST "/command" through
// the command gate, and each decoded WebSocket message answered again from the session's
// replay cache, limited per session and across the server (one aggregate limiter with the
// gate), subscribed and applied. Made with every start of the server, so limits and lanes
// start empty. Main thread.
class ControlHubServerBackend final : public ControlServerBackend {
public:
    ControlHubServerBackend(std::shared_ptr<ControlHub> hub, std::shared_ptr<MainQueue> mainQueue);
    ~ControlHubServerBackend() override;

    std::string discoverReply() override;
    std::string stateSnapshot() override;
    std::optional<std::string> perfSnapshot() override;
    std::string handleCommand(const ControlMessage& body, const std::string& clientKey) override;
    void handleSessionMessage(WSConnection& session, const ControlMessage& message) override;
    void sessionClosed(const UUID& id) override;

private:
    struct Session {
        ControlReplayCache replay;
        ControlRateLimiter limiter;
        explicit Session(MonotonicClock clock) : limiter(200, 1000, std::move(clock)) {}
    };

    std::shared_ptr<ControlHub> hub_;
    std::shared_ptr<MainQueue> mainQueue_;
    ControlAggregateLimiter aggregateLimiter_;
    HTTPCommandGate gate_;
    std::unordered_map<UUID, std::unique_ptr<Session>> sessions_;
};

}  // namespace lumetra
