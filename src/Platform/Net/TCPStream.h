#pragma once

// The stream side shared by client and server connections, for the sources of this folder only.

#include "Platform/Net/ClientConnection.h"
#include "Platform/Net/IOQueueCore.h"
#include "Platform/Net/NetError.h"

#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace lumetra {

// A TCP socket (optionally under TLS) on a strand of an IOQueue's loop: sends queued whole with
// one write in flight and completed in order, receives of at most a given size, cancel. Every
// member runs on the strand.
struct TCPStream : std::enable_shared_from_this<TCPStream> {
    using Socket = asio::ip::tcp::socket;
    using TLSStream = asio::ssl::stream<Socket&>;
    using State = ClientConnection::State;

    // The loop first, so that it outlives the sockets on it.
    std::shared_ptr<IOQueueCore> core;
    IOQueueCore::Strand strand;
    Socket socket;
    std::optional<asio::ssl::context> tlsContext;
    // A listener's context, shared by the connections it accepted.
    std::shared_ptr<asio::ssl::context> sharedTLSContext;
    std::optional<TLSStream> tls;
    ClientConnection::StateHandler stateHandler;
    bool started = false;
    bool cancelled = false;
    bool ready = false;
    std::deque<std::pair<std::vector<std::uint8_t>, ClientConnection::SendHandler>> sends;
    // The bytes of sends, the one being written included.
    std::size_t queuedBytes = 0;
    // Zero: no bound. A send that would take the queue over fails the stream.
    std::size_t sendLimitFrames = 0;
    std::size_t sendLimitBytes = 0;
    bool writing = false;
    std::optional<std::string> writeError;
    std::vector<std::uint8_t> readBuffer;
    bool reading = false;
    // Closing after the queued sends (ClientConnection::closeAfterSending).
    bool lingering = false;
    bool draining = false;
    std::optional<asio::steady_timer> lingerTimer;

    TCPStream(std::shared_ptr<IOQueueCore> loop, IOQueueCore::Strand on)
        : core(std::move(loop)), strand(std::move(on)), socket(strand) {}
    TCPStream(std::shared_ptr<IOQueueCore> loop, IOQueueCore::Strand on, Socket accepted)
        : core(std::move(loop)), strand(std::move(on)), socket(std::move(accepted)) {}
    virtual ~TCPStream() = default;

    void report(State state, const std::string& error = {});
    void fail(const std::string& error);
    void failQueuedSends(const std::string& error);
    void becomeReady();
    void receive(std::size_t maximum, ClientConnection::ReceiveHandler handler);
    void send(std::vector<std::uint8_t> bytes, ClientConnection::SendHandler completion);
    bool overSendLimit(std::size_t adding) const;
    void writeNext();
    virtual void cancel();
    void linger(double seconds);
    // Once nothing is left to send: the write side shut, reads dropped until the peer ends.
    void drainUnlessSending();
    void drain();
};

// The endpoint's host, port and address bytes, IPv4-mapped addresses as IPv4.
RemoteEndpoint remoteEndpointOf(const asio::ip::address& address, std::uint16_t port);
NetError netErrorOf(const asio::error_code& error);

// Calls bind with each address the scope listens on until one works: 127.0.0.1, or [::]
// (dual-stack), and 0.0.0.0 where IPv6 is off.
template <typename Bind>
asio::error_code bindInScope(ListenScope scope, Bind&& bind) {
    if (scope == ListenScope::loopback) {
        return bind(asio::ip::address(asio::ip::address_v4::loopback()));
    }
    auto error = bind(asio::ip::address(asio::ip::address_v6::any()));
    if (error == asio::error::address_family_not_supported || error.value() == EADDRNOTAVAIL) {
        error = bind(asio::ip::address(asio::ip::address_v4::any()));
    }
    return error;
}

}  // namespace lumetra
