#pragma once

#include "Platform/Net/NetError.h"
#include "Platform/Net/StreamConnection.h"

#include <memory>

namespace lumetra {

struct TCPStream;

// A connection that a TCPListener accepted, on a strand of its own on the listener's loop:
// start reports ready, then receive 1 to the asked maximum of bytes with end of stream, send
// whole messages completed in order (one write in flight), cancel. Every handler runs on the
// connection's strand.
class TCPServerConnection final : public StreamConnection {
public:
    void start() override;
    // Read at acceptance; IPv4 peers of a dual-stack listener in dotted form.
    const RemoteEndpoint& remoteEndpoint() const { return remote_; }

private:
    friend class TCPListener;
    TCPServerConnection(std::shared_ptr<TCPStream> stream, RemoteEndpoint remote)
        : StreamConnection(std::move(stream)), remote_(std::move(remote)) {}

    RemoteEndpoint remote_;
};

}  // namespace lumetra
