#pragma once

#include "Control/ControlAccessPolicy.h"
#include "Control/Transports/ControlServerBackend.h"
#include "Control/Transports/HTTPRequest.h"
#include "Control/Transports/ReceiveBuffer.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Net/ClientConnection.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UUID.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One accepted connection of the control server: one HTTP request and its response, or a
// WebSocket session after an upgrade. Main thread; the socket's events hop here, and the next
// read is asked for only once the last was handled, so a connection costs one read in flight.
// A command message is decoded on the server's decode worker; parsing and reading stop until
// its result has come back and been handled here, so a connection holds at most one message
// in the worker and its messages are handled in the order they came.
class WSConnection : public std::enable_shared_from_this<WSConnection> {
public:
    enum class Mode { http, websocket, closing, closed };

    struct OutboundFrame {
        std::vector<std::uint8_t> payload;
        // Never dropped from a full outbox.
        bool priority = false;
    };

    struct Environment {
        std::shared_ptr<MainQueue> mainQueue;
        ControlServerBackend* backend = nullptr;
        ControlAccessPolicy policy;
        // Connections of the server now in websocket mode.
        std::function<std::size_t()> activeWebSocketCount;
        // Removes the connection from the server's table (in a later task).
        std::function<void(const UUID&)> onClose;
        // The server's decode worker and what it runs there; both outlive every open
        // connection (a closed one never uses them).
        SerialQueue* decodeQueue = nullptr;
        const ControlMessageDecoder* decode = nullptr;
    };

    struct Route {
        std::string_view method;
        std::string_view target;
    };
    // Every route the server answers; "/ws" is the WebSocket upgrade.
    static constexpr std::array<Route, 6> routes{{{"GET", "/health"},
                                                  {"GET", "/discover"},
                                                  {"GET", "/state"},
                                                  {"GET", "/perf"},
                                                  {"POST", "/command"},
                                                  {"GET", "/ws"}}};

    static constexpr std::size_t maximumSessions = 32;
    static constexpr std::size_t outboxFrames = 1024;
    static constexpr std::size_t outboxBytes = 16 * 1024 * 1024;
    static constexpr double heartbeatPeriod = 5;
    static constexpr double pingAfterSilence = 15;
    static constexpr double closeAfterSilence = 45;
    // How long a close frame may wait for a peer that does not read.
    static constexpr double closeFrameGrace = 2;

    WSConnection(std::shared_ptr<ClientConnection> raw, std::string remoteHost,
                 Environment environment);

    void start();
    // Ends the connection; in websocket mode a close frame with the code and the reason goes
    // after the frame in flight, and the socket closes once it is written (or after 2 s).
    void close(std::string_view reason, std::uint16_t code = 1000);

    // A reply or an event for the session's client, as one text frame.
    void sendText(std::string_view json, bool priority);
    void enqueue(std::vector<std::uint8_t> framed, bool priority);

    // The token rule of the network scope for a request of this connection.
    bool isAuthorized(const HTTPRequest& request) const;

    const UUID& id() const { return id_; }
    Mode mode() const { return mode_; }
    // The peer's host, without an IPv6 zone: the lane key of the command gate.
    const std::string& clientKey() const { return remoteHost_; }
    double acceptedAt() const { return acceptedAt_; }
    // When the last bytes from the peer were read (a pong counts).
    double lastInboundAt() const { return lastInboundAt_; }
    std::size_t droppedOutboundCount() const { return droppedOutboundCount_; }
    std::size_t queuedFrames() const { return outbox_.size(); }
    // The socket, for a server that must end it at once (it is going away).
    const std::shared_ptr<ClientConnection>& raw() const { return raw_; }

private:
    void readNext();
    void handleRead(std::vector<std::uint8_t> data, bool complete,
                    std::optional<std::string> error);
    void continueReading();
    void drainHTTP();
    void drainWebSocket();
    void decode(std::vector<std::uint8_t> bytes, bool command);
    void handleDecoded(ControlMessage message, bool command);
    void handleRequest(HTTPRequest& request);
    void route(HTTPRequest& request);
    void completeWebSocketHandshake(const HTTPRequest& request);
    void respond(std::string_view status, std::string_view contentType, std::string_view body);
    void respondError(std::string_view status, std::string_view message);
    void pumpOutbox();
    void startHeartbeat();
    void heartbeat();

    UUID id_;
    std::shared_ptr<ClientConnection> raw_;
    std::string remoteHost_;
    Environment environment_;
    Mode mode_ = Mode::http;
    ReceiveBuffer rxBuffer_;
    std::deque<OutboundFrame> outbox_;
    std::size_t outboxBytes_ = 0;
    std::size_t droppedOutboundCount_ = 0;
    bool sending_ = false;
    // A message is on the decode worker; nothing more is parsed or read meanwhile.
    bool decoding_ = false;
    // The peer's end of stream came with the last read: close once what is buffered is handled.
    bool peerFinished_ = false;
    // Cleared on close, so the worker skips the message of a connection gone.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
    double acceptedAt_ = 0;
    double lastInboundAt_ = 0;
    TimerHandle heartbeat_;
};

}  // namespace lumetra
