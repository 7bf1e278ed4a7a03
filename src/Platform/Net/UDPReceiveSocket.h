#pragma once

#include "Platform/Net/IOQueue.h"
#include "Platform/Net/NetError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace lumetra {

// A UDP socket that only receives, on an IOQueue. No address reuse: on Linux it would let
// another process bind the same port and take datagrams silently, so a taken port is an error.
// Handlers run on the queue; the datagram's bytes are valid only during the call. Thread safe.
class UDPReceiveSocket {
public:
    using DatagramHandler =
        std::function<void(std::span<const std::uint8_t> datagram, const RemoteEndpoint& sender)>;
    // A receive error; receiving goes on.
    using ErrorHandler = std::function<void(const NetError& error)>;

    // Port 0 takes a free one.
    static std::expected<std::shared_ptr<UDPReceiveSocket>, NetError> make(IOQueue& queue,
                                                                           ListenScope scope,
                                                                           std::uint16_t port);
    ~UDPReceiveSocket();
    UDPReceiveSocket(const UDPReceiveSocket&) = delete;
    UDPReceiveSocket& operator=(const UDPReceiveSocket&) = delete;

    std::uint16_t port() const { return port_; }

    void start(DatagramHandler onDatagram, ErrorHandler onError);
    void cancel();

private:
    struct Impl;
    UDPReceiveSocket(std::shared_ptr<Impl> impl, std::uint16_t port)
        : impl_(std::move(impl)), port_(port) {}

    std::shared_ptr<Impl> impl_;
    std::uint16_t port_;
};

}  // namespace lumetra
