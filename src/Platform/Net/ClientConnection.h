#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Where a client connection goes: a host name or an address, and a port.
struct NetworkEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Certificates trusted for TLS besides the system's store (tests add their own authority).
struct TLSTrust {
    std::vector<std::string> extraAuthoritiesPEM;
};

struct ConnectionParameters {
    bool useTLS = false;
    TLSTrust trust;
    // The socket's send buffer in bytes; 0 leaves the system's autotuning.
    std::size_t sendBufferBytes = 0;
};

// A client stream connection, TCP or TLS over TCP: resolve and connect asynchronously once
// started, receive in pieces with an end-of-stream flag, send whole buffers with a completion
// each (reported in order), cancel. Handlers may be called on any thread.
class ClientConnection {
public:
    enum class State { preparing, ready, failed, cancelled };

    // The error text is set for failed.
    using StateHandler = std::function<void(State state, const std::string& error)>;
    // At least one byte and at most the maximum asked for, unless the stream ended
    // (isComplete) or an error came.
    using ReceiveHandler = std::function<void(std::vector<std::uint8_t> data, bool isComplete,
                                              std::optional<std::string> error)>;
    using SendHandler = std::function<void(std::optional<std::string> error)>;

    virtual ~ClientConnection() = default;

    // Install before start.
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    virtual void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) = 0;
    virtual void send(std::vector<std::uint8_t> bytes, SendHandler completion) = 0;
    virtual void cancel() = 0;
    // Ends the connection once the queued sends are written: the write side is shut, what the
    // peer still sends is read and dropped until it ends too, and the socket closes then, or
    // after the seconds. Closing at once would answer the peer's late bytes with a reset, on
    // which a peer may drop what it had not read yet (a response, a close frame).
    virtual void closeAfterSending(double seconds) {
        (void)seconds;
        cancel();
    }
};

}  // namespace lumetra
