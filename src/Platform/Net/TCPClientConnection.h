#pragma once

#include "Platform/Net/IOQueue.h"
#include "Platform/Net/StreamConnection.h"

#include <memory>

namespace lumetra {

// A ClientConnection over Asio on an IOQueue: TCP, or TLS over TCP with OpenSSL. TLS checks
// the server as a browser would: its chain against the system's authorities (and the
// parameters' extra ones), TLS 1.2 at least, the host name (sent as SNI) or IP address
// against the certificate. A failed check fails the connection before anything is sent.
// Sends are queued whole, one write in flight, and completed in order. Every handler runs on
// the queue.
class TCPClientConnection final : public StreamConnection {
public:
    static std::shared_ptr<TCPClientConnection> make(IOQueue& queue, NetworkEndpoint endpoint,
                                                     ConnectionParameters parameters);

    void start() override;

private:
    struct Impl;
    explicit TCPClientConnection(std::shared_ptr<TCPStream> stream)
        : StreamConnection(std::move(stream)) {}
};

}  // namespace lumetra
