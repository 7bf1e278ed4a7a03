#pragma once

#include "Control/ControlAccessPolicy.h"
#include "Control/Transports/ControlServerBackend.h"
#include "Control/Transports/WSConnection.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/TCPListener.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UUID.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumetra {

// The local control server: one TCP listener answering one-shot HTTP requests and upgrading
// "/ws" to WebSocket sessions. The listener and every socket run on one loop on the thread
// "lumetra.http"; every event hops to the main queue, where all of this object's state lives.
// Command messages (session messages, POST "/command" bodies) are decoded on the serial queue
// "lumetra.control.decode" between the two.
class HTTPWebSocketTransport : public std::enable_shared_from_this<HTTPWebSocketTransport> {
public:
    static constexpr std::uint16_t defaultPort = 57823;
    static constexpr std::size_t maxAcceptedConnections = 96;
    static constexpr std::size_t maxPreUpgradePerHost = 8;
    // Connections not upgraded by then are closed.
    static constexpr double preUpgradeDeadline = 10;

    struct Options {
        // 0 takes a free port.
        std::uint16_t port = defaultPort;
        ControlAccessPolicy policy;
        std::size_t maxAccepted = maxAcceptedConnections;
        std::size_t maxPreUpgradePerHost = HTTPWebSocketTransport::maxPreUpgradePerHost;
        // Pause after an accept ran out of descriptors.
        double acceptRetryDelay = 1.0;
        // Runs on the decode queue for each command message.
        ControlMessageDecoder decode = ControlMessage::decode;
    };

    HTTPWebSocketTransport(std::shared_ptr<MainQueue> mainQueue, ControlServerBackend& backend,
                           Options options);
    ~HTTPWebSocketTransport();

    // Binds and starts accepting; a bind error is recorded (failureReason) and returned.
    std::expected<void, NetError> start();
    // Sends every session its close frame and closes every connection and the listener.
    void stop();

    std::optional<std::uint16_t> resolvedPort() const { return resolvedPort_; }
    const std::optional<std::string>& failureReason() const { return failureReason_; }
    // Called after every failure record and on ready.
    std::function<void()> onStateChange;

    const ControlAccessPolicy& policy() const { return options_.policy; }
    std::size_t connectionCount() const { return connections_.size(); }
    std::size_t activeWebSocketCount() const;
    // The latest time any connection read from its peer; none without connections.
    std::optional<double> latestInboundAt() const;
    // Outbound frames dropped for slow clients, by connections gone and still held.
    std::size_t droppedOutboundCount() const;

private:
    void listenerState(TCPListener::State state, const NetError& error);
    void accept(std::shared_ptr<TCPServerConnection> raw);
    void recordFailure(const std::string& reason, bool fatal);
    void sweep();
    void closeAll(std::string_view reason);
    void remove(const UUID& id);

    std::shared_ptr<MainQueue> mainQueue_;
    ControlServerBackend& backend_;
    Options options_;
    // After options_, whose decoder its tasks call: destroyed (and joined) first.
    std::unique_ptr<SerialQueue> decodeQueue_;
    std::unique_ptr<IOQueue> httpQueue_;
    std::shared_ptr<TCPListener> listener_;
    std::unordered_map<UUID, std::shared_ptr<WSConnection>> connections_;
    std::optional<std::uint16_t> resolvedPort_;
    std::optional<std::string> failureReason_;
    TimerHandle sweepTask_;
    std::size_t retiredDroppedOutboundCount_ = 0;
    // Sockets closed by stop whose close frames may still be on their way.
    std::vector<std::weak_ptr<ClientConnection>> lingering_;
};

}  // namespace lumetra
