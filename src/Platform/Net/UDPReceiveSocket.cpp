/*
 * Binds a UDP socket at once on the caller's thread, then receives on the core's strand, one
 * datagram at a time into a single buffer. start, cancel and the destructor only post to that
 * strand, where the flags and handlers are used, so no lock is needed. After each datagram or
 * error the next receive is posted, until cancel closes the socket. A pending receive holds Impl,
 * which therefore lives until its last handler has run.
 */
#include "Platform/Net/UDPReceiveSocket.h"

#include "Platform/Net/CloseOnExecSocket.h"
#include "Platform/Net/IOQueueCore.h"
#include "Platform/Net/TCPStream.h"

#include <array>
#include <cerrno>

namespace lumetra {

namespace {

asio::error_code openAndBind(asio::ip::udp::socket& socket,
                             const asio::ip::udp::endpoint& endpoint) {
    asio::error_code error = CloseOnExecSocket::open(socket, endpoint.protocol());
    if (!error && endpoint.protocol() == asio::ip::udp::v6()) {
        // Lets the IPv6 socket take IPv4 datagrams too; it has to be set before the bind.
        socket.set_option(asio::ip::v6_only(false), error);
    }
    if (!error) {
        socket.bind(endpoint, error);
    }
    if (error) {
        asio::error_code ignored;
        // Closed again so that bindInScope can try its next address on the same socket.
        socket.close(ignored);
    }
    return error;
}

}  // namespace

struct UDPReceiveSocket::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<IOQueueCore> core;
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint sender;
    // The largest UDP payload.
    std::array<std::uint8_t, 65536> buffer{};
    DatagramHandler onDatagram;
    ErrorHandler onError;
    bool started = false;
    bool cancelled = false;

    explicit Impl(std::shared_ptr<IOQueueCore> loop)
        : core(std::move(loop)), socket(core->strand) {}

    void receiveNext() {
        if (cancelled) {
            return;
        }
        socket.async_receive_from(
            asio::buffer(buffer), sender,
            [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                // Closing the socket completes the pending receive with an error, which is no
                // receive error to report.
                if (self->cancelled) {
                    return;
                }
                if (error) {
                    if (self->onError) {
                        self->onError(netErrorOf(error));
                    }
                } else if (self->onDatagram) {
                    // The span points into the shared buffer, which the next receive overwrites.
                    // That one is posted only after this call returns.
                    self->onDatagram(std::span(self->buffer.data(), count),
                                     remoteEndpointOf(self->sender.address(), self->sender.port()));
                }
                // Posted, so that a socket failing at once does not recurse.
                asio::post(self->core->strand, [self] { self->receiveNext(); });
            });
    }

    void cancel() {
        if (cancelled) {
            return;
        }
        cancelled = true;
        asio::error_code ignored;
        socket.close(ignored);
    }
};

std::expected<std::shared_ptr<UDPReceiveSocket>, NetError> UDPReceiveSocket::make(
    IOQueue& queue, ListenScope scope, std::uint16_t port) {
    auto impl = std::make_shared<Impl>(queue.core());
    asio::error_code error = bindInScope(scope, [&](const asio::ip::address& address) {
        return openAndBind(impl->socket, {address, port});
    });
    if (error) {
        return std::unexpected(netErrorOf(error));
    }
    // Asked of the socket, since for port 0 the system has chosen the number.
    const auto bound = impl->socket.local_endpoint(error).port();
    return std::shared_ptr<UDPReceiveSocket>(new UDPReceiveSocket(std::move(impl), bound));
}

UDPReceiveSocket::~UDPReceiveSocket() {
    // The pending receive keeps Impl alive, so letting go of it here would not stop receiving. The
    // cancel does, and the captured pointer holds Impl until then.
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

void UDPReceiveSocket::start(DatagramHandler onDatagram, ErrorHandler onError) {
    asio::post(impl_->core->strand, [impl = impl_, onDatagram = std::move(onDatagram),
                                     onError = std::move(onError)]() mutable {
        // A second start keeps the first one's handlers, and a start after cancel does nothing.
        if (impl->started || impl->cancelled) {
            return;
        }
        impl->started = true;
        impl->onDatagram = std::move(onDatagram);
        impl->onError = std::move(onError);
        impl->receiveNext();
    });
}

void UDPReceiveSocket::cancel() {
    asio::post(impl_->core->strand, [impl = impl_] { impl->cancel(); });
}

}  // namespace lumetra
