#include "Control/Transports/WSConnection.h"

#include "Control/ControlCodec.h"
#include "Control/ControlEvent.h"
#include "Control/Transports/HTTPFraming.h"
#include "Control/Transports/PeerLogText.h"
#include "Platform/Net/WSFrameParser.h"
#include "Platform/Net/WSFrameWriter.h"
#include "Platform/Net/WSHandshake.h"
#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::size_t readMaximum = 65536;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string errorBody(std::string_view message) {
    ControlEvent::ErrorEvent event{1, std::nullopt, "error.unauthorized", std::string(message),
                                   std::nullopt};
    return ControlCodec::encode(ControlEvent(std::move(event))).value_or(std::string());
}

}  // namespace

WSConnection::WSConnection(std::shared_ptr<ClientConnection> raw, std::string remoteHost,
                           Environment environment)
    : id_(UUID::random()),
      raw_(std::move(raw)),
      remoteHost_(std::move(remoteHost)),
      environment_(std::move(environment)) {
    acceptedAt_ = environment_.mainQueue->now();
    lastInboundAt_ = acceptedAt_;
}

void WSConnection::start() {
    std::weak_ptr<WSConnection> weak = weak_from_this();
    auto queue = environment_.mainQueue;
    raw_->setStateHandler([weak, queue](ClientConnection::State state, const std::string&) {
        if (state == ClientConnection::State::failed ||
            state == ClientConnection::State::cancelled) {
            queue->post(weak, [](WSConnection& self) { self.close("transport failure"); });
        }
    });
    raw_->start();
    readNext();
}

void WSConnection::readNext() {
    std::weak_ptr<WSConnection> weak = weak_from_this();
    auto queue = environment_.mainQueue;
    raw_->receive(1, readMaximum,
                  [weak, queue](std::vector<std::uint8_t> data, bool complete,
                                std::optional<std::string> error) mutable {
                      queue->post(weak, [data = std::move(data), complete,
                                         error = std::move(error)](WSConnection& self) mutable {
                          self.handleRead(std::move(data), complete, std::move(error));
                      });
                  });
}

void WSConnection::handleRead(std::vector<std::uint8_t> data, bool complete,
                              std::optional<std::string> error) {
    if (mode_ == Mode::closed) {
        return;
    }
    if (error) {
        close("read error: " + *error);
        return;
    }
    // A connection whose response is queued buffers nothing more.
    if (mode_ != Mode::closing) {
        rxBuffer_.append(data);
    }
    lastInboundAt_ = environment_.mainQueue->now();
    peerFinished_ = complete;
    continueReading();
}

// Parses what is buffered, then asks for the next read; a message on the decode worker holds
// both until its result is handled.
void WSConnection::continueReading() {
    if (mode_ == Mode::http) {
        drainHTTP();
    }
    // Frames that came in the same read as the upgrade are parsed now, not on the next read.
    if (mode_ == Mode::websocket) {
        drainWebSocket();
    }
    if (decoding_) {
        return;
    }
    rxBuffer_.compact();
    if (mode_ == Mode::closed) {
        return;
    }
    if (peerFinished_) {
        close("peer closed");
        return;
    }
    readNext();
}

void WSConnection::decode(std::vector<std::uint8_t> bytes, bool command) {
    decoding_ = true;
    std::weak_ptr<WSConnection> weak = weak_from_this();
    environment_.decodeQueue->async([weak, queue = environment_.mainQueue,
                                     decode = environment_.decode, open = open_,
                                     bytes = std::move(bytes), command]() mutable {
        if (!open->load()) {
            return;
        }
        auto message = (*decode)(std::move(bytes), command);
        queue->post(weak, [message = std::move(message), command](WSConnection& self) mutable {
            self.handleDecoded(std::move(message), command);
        });
    });
}

// Back on the main thread: a POST "/command" body is answered, a session message handed on.
void WSConnection::handleDecoded(ControlMessage message, bool command) {
    decoding_ = false;
    if (mode_ == Mode::closed) {
        return;
    }
    if (command) {
        respond("200 OK", "application/json",
                environment_.backend->handleCommand(message, clientKey()));
    } else {
        environment_.backend->handleSessionMessage(*this, message);
    }
    continueReading();
}

// One request per connection: once a response is queued nothing more is parsed or buffered.
void WSConnection::drainHTTP() {
    auto framed = takeHTTPRequest(rxBuffer_);
    if (framed.kind == HTTPFramingResult::Kind::needMore) {
        return;
    }
    if (framed.kind == HTTPFramingResult::Kind::error) {
        Log::control.error("[HTTPWebSocketTransport] request rejected: {}",
                           shortReason(framed.error));
        EventLog::shared().record("control", std::string("HTTP request rejected: ") +
                                                 std::string(shortReason(framed.error)));
        mode_ = Mode::closing;
        rxBuffer_.clear();
        respond(statusLine(framed.error), "text/plain", message(framed.error));
        return;
    }
    auto request = HTTPRequest::parse(framed.header, std::move(framed.body));
    if (!request) {
        mode_ = Mode::closing;
        rxBuffer_.clear();
        respond("400 Bad Request", "text/plain", "bad request");
        return;
    }
    handleRequest(*request);
}

void WSConnection::handleRequest(HTTPRequest& request) {
    const auto verdict = HTTPOriginPolicy::evaluate(request.headers, environment_.policy);
    if (!verdict.allowed) {
        Log::control.error("[HTTPWebSocketTransport] refused {} {}: {}",
                           peerLogText(request.method), peerLogText(request.target),
                           verdict.reason);
        EventLog::shared().record("control",
                                  "HTTP/WS refused (403): " + std::string(verdict.reason));
        mode_ = Mode::closing;
        rxBuffer_.clear();
        respond("403 Forbidden", "application/json", errorBody(verdict.reason));
        return;
    }
    const bool health = request.method == "GET" && request.target == "/health";
    if (!health && !isAuthorized(request)) {
        EventLog::shared().record("control", "HTTP/WS unauthorized (401)");
        respondError("401 Unauthorized", "missing or invalid Authorization: Bearer token");
        return;
    }
    if (request.isWebSocketUpgrade() && request.target == "/ws") {
        completeWebSocketHandshake(request);
        return;
    }
    route(request);
}

void WSConnection::route(HTTPRequest& request) {
    auto& backend = *environment_.backend;
    const auto is = [&](std::string_view method, std::string_view target) {
        return request.method == method && request.target == target;
    };
    const auto listed = std::ranges::any_of(routes, [&](const Route& known) {
        return is(known.method, known.target) && known.target != "/ws";
    });
    if (!listed) {
        respond("404 Not Found", "text/plain", "not found");
        return;
    }
    if (is("GET", "/health")) {
        respond("200 OK", "text/plain", "ok");
    } else if (is("GET", "/discover")) {
        respond("200 OK", "application/json", backend.discoverReply());
    } else if (is("GET", "/state")) {
        respond("200 OK", "application/json", backend.stateSnapshot());
    } else if (is("GET", "/perf")) {
        if (auto perf = backend.perfSnapshot()) {
            respond("200 OK", "application/json", *perf);
        } else {
            respond("503 Service Unavailable", "text/plain", "perf telemetry unavailable");
        }
    } else if (is("POST", "/command")) {
        decode(request.body ? std::move(*request.body) : std::vector<std::uint8_t>(), true);
    } else {
        respond("404 Not Found", "text/plain", "not found");
    }
}

void WSConnection::respondError(std::string_view status, std::string_view message) {
    respond(status, "application/json", errorBody(message));
}

// Every response closes its connection once sent.
void WSConnection::respond(std::string_view status, std::string_view contentType,
                           std::string_view body) {
    if (mode_ == Mode::http) {
        mode_ = Mode::closing;
    }
    rxBuffer_.clear();
    std::string bytes =
        "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(contentType) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    bytes += body;
    std::weak_ptr<WSConnection> weak = weak_from_this();
    auto queue = environment_.mainQueue;
    raw_->send(bytesOf(bytes), [weak, queue](std::optional<std::string>) {
        queue->post(weak, [](WSConnection& self) { self.close("http response sent"); });
    });
}

void WSConnection::completeWebSocketHandshake(const HTTPRequest& request) {
    const auto* key = request.header("sec-websocket-key");
    if (!key) {
        respond("400 Bad Request", "text/plain", "missing Sec-WebSocket-Key");
        return;
    }
    if (environment_.activeWebSocketCount() >= maximumSessions) {
        respond("503 Service Unavailable", "text/plain",
                "control connection cap reached (max " + std::to_string(maximumSessions) + ")");
        return;
    }
    raw_->send(bytesOf(WSHandshake::switchingProtocolsResponse(*key)),
               [](std::optional<std::string>) {});
    mode_ = Mode::websocket;
    startHeartbeat();
}

void WSConnection::drainWebSocket() {
    while (mode_ == Mode::websocket && !decoding_) {
        auto result = WSFrameParser::parse(rxBuffer_.pending());
        if (result.kind == WSFrameParseResult::Kind::needMore) {
            return;
        }
        if (result.kind == WSFrameParseResult::Kind::protocolError) {
            Log::control.error("[HTTPWebSocketTransport] WS protocol error {}: {}",
                               result.closeCode, result.reason);
            rxBuffer_.clear();
            close(result.reason, result.closeCode);
            return;
        }
        rxBuffer_.consume(result.consumed);
        switch (result.frameKind) {
            case WSFrameKind::text:
            case WSFrameKind::binary:
                decode(std::move(result.payload), false);
                break;
            case WSFrameKind::ping:
                enqueue(WSFrameWriter::encodeFrame(WSFrameWriter::pongOpcode, result.payload),
                        true);
                break;
            case WSFrameKind::pong:
                break;
            case WSFrameKind::close:
                close("peer close");
                return;
        }
    }
}

void WSConnection::sendText(std::string_view json, bool priority) {
    enqueue(WSFrameWriter::encodeFrame(WSFrameWriter::textOpcode, json), priority);
}

void WSConnection::enqueue(std::vector<std::uint8_t> framed, bool priority) {
    if (mode_ != Mode::websocket) {
        return;
    }
    // Full by count or by bytes: the oldest ordinary frames make room; when only priority
    // frames are left the new frame goes.
    while (outbox_.size() >= outboxFrames || outboxBytes_ + framed.size() > outboxBytes) {
        const auto oldest =
            std::find_if(outbox_.begin(), outbox_.end(),
                         [](const OutboundFrame& frame) { return !frame.priority; });
        ++droppedOutboundCount_;
        if (droppedOutboundCount_ == 1) {
            EventLog::shared().record("control",
                                      "WS outbound queue full: dropping frames for a slow client");
        }
        if (oldest == outbox_.end()) {
            return;
        }
        outboxBytes_ -= oldest->payload.size();
        outbox_.erase(oldest);
    }
    outboxBytes_ += framed.size();
    outbox_.push_back({std::move(framed), priority});
    pumpOutbox();
}

void WSConnection::pumpOutbox() {
    if (sending_ || mode_ != Mode::websocket || outbox_.empty()) {
        return;
    }
    sending_ = true;
    auto frame = std::move(outbox_.front());
    outbox_.pop_front();
    outboxBytes_ -= frame.payload.size();
    std::weak_ptr<WSConnection> weak = weak_from_this();
    auto queue = environment_.mainQueue;
    raw_->send(std::move(frame.payload), [weak, queue](std::optional<std::string>) {
        queue->post(weak, [](WSConnection& self) {
            self.sending_ = false;
            self.pumpOutbox();
        });
    });
}

void WSConnection::startHeartbeat() {
    std::weak_ptr<WSConnection> weak = weak_from_this();
    heartbeat_ = environment_.mainQueue->scheduleRepeating(
        heartbeatPeriod, weak, [](WSConnection& self) { self.heartbeat(); });
}

void WSConnection::heartbeat() {
    if (mode_ != Mode::websocket) {
        heartbeat_.cancel();
        return;
    }
    const double silence = environment_.mainQueue->now() - lastInboundAt_;
    if (silence >= closeAfterSilence) {
        close("idle timeout");
    } else if (silence >= pingAfterSilence) {
        enqueue(WSFrameWriter::encodeFrame(WSFrameWriter::pingOpcode, std::string_view()), true);
    }
}

bool WSConnection::isAuthorized(const HTTPRequest& request) const {
    const auto* authorization = request.header("authorization");
    return environment_.policy.isAuthorized(
        authorization ? std::optional<std::string_view>(*authorization) : std::nullopt);
}

void WSConnection::close(std::string_view reason, std::uint16_t code) {
    if (mode_ == Mode::closed) {
        return;
    }
    const bool session = mode_ == Mode::websocket;
    mode_ = Mode::closed;
    open_->store(false);
    heartbeat_.cancel();
    outbox_.clear();
    outboxBytes_ = 0;
    rxBuffer_.clear();
    if (session) {
        environment_.backend->sessionClosed(id_);
        // The close frame follows the frame in flight; the socket ends once it is written and
        // the peer has closed too, or after a grace period.
        raw_->send(WSFrameWriter::encodeCloseFrame(code, reason),
                   [](std::optional<std::string>) {});
        raw_->closeAfterSending(closeFrameGrace);
        // A socket still held then ends on the main queue's clock too.
        environment_.mainQueue->postAfter(closeFrameGrace,
                                          [weak = std::weak_ptr<ClientConnection>(raw_)] {
                                              if (auto socket = weak.lock()) {
                                                  socket->cancel();
                                              }
                                          });
    } else {
        // A response is written by now; what the peer still sends is dropped, not reset.
        raw_->closeAfterSending(closeFrameGrace);
    }
    if (environment_.onClose) {
        environment_.onClose(id_);
    }
}

}  // namespace lumetra
