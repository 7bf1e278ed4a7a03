#pragma once

#include "Platform/Net/ClientConnection.h"

#include <memory>

namespace lumetra {

struct TCPStream;

// The calls that client and server stream connections share: each hops onto the connection's
// strand, where every handler runs too. Destroying the object cancels the connection.
class StreamConnection : public ClientConnection {
public:
    ~StreamConnection() override;

    void setStateHandler(StateHandler handler) override;
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override;
    void send(std::vector<std::uint8_t> bytes, SendHandler completion) override;
    void cancel() override;
    void closeAfterSending(double seconds) override;
    // Bounds the sends queued and not yet written, in messages and bytes (0: no bound). A send
    // that would go over fails the connection: the queue is dropped, the socket closed and the
    // state handler told failed with "send queue full".
    void limitSends(std::size_t messages, std::size_t bytes);

protected:
    explicit StreamConnection(std::shared_ptr<TCPStream> stream) : stream_(std::move(stream)) {}

    std::shared_ptr<TCPStream> stream_;
};

}  // namespace lumetra
