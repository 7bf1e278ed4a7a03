#pragma once

#include "Platform/Net/IOQueue.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/TCPServerConnection.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

// A TCP listener on an IOQueue, with local address reuse. Binding and listening happen in make,
// so their errors (address in use, permission denied) come back at once. Once started it
// accepts until cancelled: running out of descriptors or memory reports waiting and pauses
// accepting for the retry delay, the next accepted connection reports ready again; a connection
// aborted before it was accepted is skipped; any other accept error reports failed and ends
// accepting. Handlers run on the queue. Thread safe.
class TCPListener {
public:
    enum class State { ready, waiting, failed, cancelled };
    // The error is set for waiting and failed.
    using StateHandler = std::function<void(State state, const NetError& error)>;
    using ConnectionHandler = std::function<void(std::shared_ptr<TCPServerConnection>)>;

    // Port 0 takes a free one. With an identity every accepted connection speaks TLS (1.2 and
    // later) and reports ready after its handshake; an identity that does not load is an error
    // (posix code 0) before anything is bound.
    static std::expected<std::shared_ptr<TCPListener>, NetError> make(
        IOQueue& queue, ListenScope scope, std::uint16_t port, double retryDelay = 1.0,
        const std::optional<TLSServerIdentity>& tls = std::nullopt);
    ~TCPListener();
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // The bound port.
    std::uint16_t port() const { return port_; }

    // Both before start.
    void setStateHandler(StateHandler handler);
    void setConnectionHandler(ConnectionHandler handler);
    // Reports ready, then accepts.
    void start();
    // Stops accepting and closes the socket; reports cancelled.
    void cancel();

private:
    struct Impl;
    TCPListener(std::shared_ptr<Impl> impl, std::uint16_t port)
        : impl_(std::move(impl)), port_(port) {}

    std::shared_ptr<Impl> impl_;
    std::uint16_t port_;
};

}  // namespace lumetra
