#include "Control/Transports/HTTPWebSocketTransport.h"

#include "Control/HTTPOriginPolicy.h"
#include "Control/Transports/ListenerFailure.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <vector>

namespace lumetra {

HTTPWebSocketTransport::HTTPWebSocketTransport(std::shared_ptr<MainQueue> mainQueue,
                                               ControlServerBackend& backend, Options options)
    : mainQueue_(std::move(mainQueue)), backend_(backend), options_(std::move(options)) {}

HTTPWebSocketTransport::~HTTPWebSocketTransport() {
    stop();
    // A close frame to a peer that does not read would keep the loop, and so this thread
    // joining it, waiting.
    for (const auto& weak : lingering_) {
        if (auto raw = weak.lock()) {
            raw->cancel();
        }
    }
}

std::expected<void, NetError> HTTPWebSocketTransport::start() {
    if (!httpQueue_) {
        httpQueue_ = std::make_unique<IOQueue>("lumetra.http");
    }
    if (!decodeQueue_) {
        decodeQueue_ = std::make_unique<SerialQueue>("lumetra.control.decode");
    }
    const auto scope = options_.policy.scope == ControlAccessScope::lan ? ListenScope::allInterfaces
                                                                        : ListenScope::loopback;
    auto made = TCPListener::make(*httpQueue_, scope, options_.port, options_.acceptRetryDelay);
    if (!made) {
        recordFailure(ListenerFailure::describe(made.error()), true);
        return std::unexpected(made.error());
    }
    failureReason_.reset();
    listener_ = *made;
    std::weak_ptr<HTTPWebSocketTransport> weak = weak_from_this();
    auto queue = mainQueue_;
    const auto listener = listener_.get();
    listener_->setStateHandler(
        [weak, queue, listener](TCPListener::State state, const NetError& error) {
            queue->post(weak, [state, error, listener](HTTPWebSocketTransport& self) {
                if (self.listener_.get() == listener) {
                    self.listenerState(state, error);
                }
            });
        });
    listener_->setConnectionHandler(
        [weak, queue, listener](std::shared_ptr<TCPServerConnection> raw) {
            queue->post([weak, raw = std::move(raw), listener]() mutable {
                auto self = weak.lock();
                if (!self || self->listener_.get() != listener) {
                    raw->cancel();
                    return;
                }
                self->accept(std::move(raw));
            });
        });
    listener_->start();
    sweepTask_ = mainQueue_->scheduleRepeating(1.0, weak,
                                               [](HTTPWebSocketTransport& self) { self.sweep(); });
    return {};
}

void HTTPWebSocketTransport::listenerState(TCPListener::State state, const NetError& error) {
    switch (state) {
        case TCPListener::State::ready:
            resolvedPort_ = listener_->port();
            failureReason_.reset();
            if (onStateChange) {
                onStateChange();
            }
            break;
        case TCPListener::State::waiting:
            recordFailure(ListenerFailure::describe(error), false);
            break;
        case TCPListener::State::failed:
            closeAll("listener failed");
            listener_->cancel();
            listener_.reset();
            recordFailure(ListenerFailure::describe(error), true);
            break;
        case TCPListener::State::cancelled:
            break;
    }
}

void HTTPWebSocketTransport::recordFailure(const std::string& reason, bool fatal) {
    resolvedPort_.reset();
    failureReason_ = reason;
    Log::control.error("[HTTPWebSocketTransport] listener on port {} {}: {}", options_.port,
                       fatal ? "failed" : "waiting", reason);
    if (onStateChange) {
        onStateChange();
    }
}

void HTTPWebSocketTransport::accept(std::shared_ptr<TCPServerConnection> raw) {
    const auto& peer = raw->remoteEndpoint();
    // The bind keeps others out of the localhost-only scope; the peer is checked as well.
    if (connections_.size() >= options_.maxAccepted ||
        !HTTPOriginPolicy::admitsPeer(options_.policy, peer.address)) {
        raw->cancel();
        return;
    }
    std::string host = peer.host.substr(0, peer.host.find('%'));
    if (host.empty()) {
        host = "unknown";
    }
    if (options_.policy.scope == ControlAccessScope::lan) {
        std::size_t preUpgrade = 0;
        for (const auto& [id, connection] : connections_) {
            if (connection->mode() != WSConnection::Mode::websocket &&
                connection->mode() != WSConnection::Mode::closed &&
                connection->clientKey() == host) {
                ++preUpgrade;
            }
        }
        if (preUpgrade >= options_.maxPreUpgradePerHost) {
            raw->cancel();
            return;
        }
    }
    std::weak_ptr<HTTPWebSocketTransport> weak = weak_from_this();
    WSConnection::Environment environment{
        mainQueue_,
        &backend_,
        options_.policy,
        [weak] {
            auto self = weak.lock();
            return self ? self->activeWebSocketCount() : std::size_t(0);
        },
        [weak, queue = mainQueue_](const UUID& id) {
            queue->post(weak, [id](HTTPWebSocketTransport& self) { self.remove(id); });
        },
        decodeQueue_.get(),
        &options_.decode,
    };
    auto connection =
        std::make_shared<WSConnection>(std::move(raw), std::move(host), std::move(environment));
    connections_.emplace(connection->id(), connection);
    connection->start();
}

void HTTPWebSocketTransport::remove(const UUID& id) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    retiredDroppedOutboundCount_ += it->second->droppedOutboundCount();
    connections_.erase(it);
}

// Not upgraded within the deadline, a response unsent included (a peer that never reads).
void HTTPWebSocketTransport::sweep() {
    const double now = mainQueue_->now();
    std::vector<std::shared_ptr<WSConnection>> late;
    for (const auto& [id, connection] : connections_) {
        if (connection->mode() != WSConnection::Mode::websocket &&
            now - connection->acceptedAt() >= preUpgradeDeadline) {
            late.push_back(connection);
        }
    }
    for (const auto& connection : late) {
        connection->close("pre-upgrade deadline");
        remove(connection->id());
    }
}

void HTTPWebSocketTransport::closeAll(std::string_view reason) {
    auto held = std::move(connections_);
    connections_.clear();
    lingering_.clear();
    for (const auto& [id, connection] : held) {
        connection->close(reason);
        lingering_.push_back(connection->raw());
        retiredDroppedOutboundCount_ += connection->droppedOutboundCount();
    }
}

void HTTPWebSocketTransport::stop() {
    sweepTask_.cancel();
    closeAll("transport stopping");
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    resolvedPort_.reset();
    failureReason_.reset();
}

std::size_t HTTPWebSocketTransport::activeWebSocketCount() const {
    std::size_t count = 0;
    for (const auto& [id, connection] : connections_) {
        count += connection->mode() == WSConnection::Mode::websocket ? 1 : 0;
    }
    return count;
}

std::optional<double> HTTPWebSocketTransport::latestInboundAt() const {
    std::optional<double> latest;
    for (const auto& [id, connection] : connections_) {
        latest =
            std::max(latest.value_or(connection->lastInboundAt()), connection->lastInboundAt());
    }
    return latest;
}

std::size_t HTTPWebSocketTransport::droppedOutboundCount() const {
    std::size_t count = retiredDroppedOutboundCount_;
    for (const auto& [id, connection] : connections_) {
        count += connection->droppedOutboundCount();
    }
    return count;
}

}  // namespace lumetra
