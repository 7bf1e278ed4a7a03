/*
 * Speaks the client side of WebSocket over a ClientConnection. start connects, sends the upgrade
 * request and begins a loop in which each read appends to one buffer and asks for the next.
 * takeResponse consumes the answer's head from that buffer; then takeFrames consumes whole frames,
 * or, after a refusal, endRefused turns the body into the reason. state_ decides which of them
 * runs and is checked again after each step, because a handler may close the connection in
 * between. Ends found here go through end, which calls onClosed at most once; close and cancel
 * called from outside do not report.
 */
#include "Platform/Net/WSClientConnection.h"

#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Net/WSFrameParser.h"
#include "Platform/Net/WSFrameWriter.h"
#include "Platform/Net/WSHandshake.h"

#include <algorithm>
#include <cstring>

namespace lumetra {

namespace {

// A server's answer head is small; a longer one is not a WebSocket server.
constexpr std::size_t maximumResponseHead = 16384;

// The part of a refusal's body that goes into the reason.
constexpr std::size_t maximumRefusalBody = 512;

// The Content-Length of a response head; none when it has none.
std::optional<std::size_t> contentLength(std::string_view head) {
    std::string lowered(head);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The line break in the search makes the name match only at the start of a line, not inside a
    // longer header name. Together they are 17 characters, so at + 17 is the first one after the
    // colon.
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t value = 0;
    bool digits = false;
    for (std::size_t i = at + 17; i < lowered.size(); ++i) {
        const char c = lowered[i];
        if (c == ' ' && !digits)
            continue;
        if (c < '0' || c > '9')
            break;
        digits = true;
        value = value * 10 + std::size_t(c - '0');
        // Checked at each digit, so the value cannot overflow. For 2000 it goes 2, 20, 200, 2000
        // and comes back as 512.
        if (value > maximumRefusalBody)
            return maximumRefusalBody;
    }
    return digits ? std::optional(value) : std::nullopt;
}

WSFrameWriter::MaskingKey freshKey() {
    WSFrameWriter::MaskingKey key{};
    (void)fillSecureRandom(key);
    return key;
}

}  // namespace

WSClientConnection::WSClientConnection(std::shared_ptr<ClientConnection> connection,
                                       std::string host, std::string path, std::string subprotocol,
                                       Handlers handlers)
    : connection_(std::move(connection)),
      host_(std::move(host)),
      path_(std::move(path)),
      subprotocol_(std::move(subprotocol)),
      handlers_(std::move(handlers)) {}

// Gets to run even with a read outstanding, since the callbacks given to the connection hold only
// weak references.
WSClientConnection::~WSClientConnection() {
    if (connection_)
        connection_->cancel();
}

void WSClientConnection::start() {
    if (state_ != State::idle)
        return;
    state_ = State::connecting;
    key_ = WSHandshake::randomClientKey();
    // This object owns the connection, which keeps the handler: a strong reference would be a
    // cycle, and neither would be freed.
    std::weak_ptr<WSClientConnection> weak = weak_from_this();
    connection_->setStateHandler([weak](ClientConnection::State state, const std::string& error) {
        auto self = weak.lock();
        // Only the connecting phase listens to state reports. From the upgrade on, a lost
        // connection is noticed by the reads.
        if (!self || self->state_ != State::connecting)
            return;
        if (state == ClientConnection::State::failed) {
            self->end("connect failed: " + error);
        } else if (state == ClientConnection::State::ready) {
            self->state_ = State::upgrading;
            const auto request = WSHandshake::clientRequest(self->host_, self->path_, self->key_,
                                                            self->subprotocol_, self->origin_);
            self->connection_->send(std::vector<std::uint8_t>(request.begin(), request.end()),
                                    [](std::optional<std::string>) {});
            self->readMore();
        }
    });
    connection_->start();
}

void WSClientConnection::readMore() {
    std::weak_ptr<WSClientConnection> weak = weak_from_this();
    connection_->receive(
        1, 65536,
        [weak](std::vector<std::uint8_t> data, bool complete, std::optional<std::string> error) {
            // The locked pointer keeps the object alive through the whole call, even if a handler
            // drops the last outside reference.
            if (auto self = weak.lock())
                self->received(std::move(data), complete, error);
        });
}

void WSClientConnection::received(std::vector<std::uint8_t> data, bool complete,
                                  const std::optional<std::string>& error) {
    if (state_ == State::refused) {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        if (buffer_.size() >= refusalBodyLength_ || error || complete) {
            endRefused();
        } else {
            readMore();
        }
        return;
    }
    if (state_ != State::upgrading && state_ != State::open)
        return;
    // The bytes are used before error and complete are looked at, so frames that arrive together
    // with the end are still delivered.
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    if (state_ == State::upgrading)
        takeResponse();
    // No else: the read that brought the response head may also hold the first frames, and the
    // server may send nothing more for a while.
    if (state_ == State::open)
        takeFrames();
    // takeResponse has just found a refusal. What followed the head is already in the buffer and
    // may be the whole body.
    if (state_ == State::refused) {
        if (buffer_.size() >= refusalBodyLength_ || error || complete) {
            endRefused();
        } else {
            readMore();
        }
        return;
    }
    // A frame, a bad response or a handler may have ended the connection; then no further read is
    // asked for.
    if (state_ != State::upgrading && state_ != State::open)
        return;
    if (error) {
        end("connection lost: " + *error);
    } else if (complete) {
        end("connection closed by the server");
    } else {
        readMore();
    }
}

void WSClientConnection::takeResponse() {
    static constexpr std::string_view blank = "\r\n\r\n";
    const auto at = std::search(buffer_.begin(), buffer_.end(), blank.begin(), blank.end());
    if (at == buffer_.end()) {
        // The limit concerns a head whose blank line has not come yet; up to it, the next read
        // goes on filling the buffer.
        if (buffer_.size() > maximumResponseHead)
            end("upgrade response too large");
        return;
    }
    const std::string head(buffer_.begin(), at + std::ptrdiff_t(blank.size()));
    // What stays in the buffer are the first frames or the start of a refusal's body.
    buffer_.erase(buffer_.begin(), at + std::ptrdiff_t(blank.size()));
    if (auto checked = WSHandshake::checkServerResponse(head, key_, subprotocol_); !checked) {
        // A refusal's body says why (a server's reason text): wait for it.
        const auto length = contentLength(head);
        // A 101 that fails the check has no body with an explanation, and without a length the end
        // of the body is unknown: both end at once.
        if (!head.starts_with("HTTP/1.1 101") && length && *length > 0) {
            state_ = State::refused;
            refusal_ = checked.error();
            // At most 512, as contentLength caps it, so a longer body is not waited for.
            refusalBodyLength_ = *length;
            return;
        }
        end(checked.error());
        return;
    }
    // Set before onOpen, so that the handler can already send text.
    state_ = State::open;
    if (handlers_.onOpen)
        handlers_.onOpen();
}

// Takes the whole frames off the buffer's front. With frames of 10 and 6 bytes and 3 bytes of a
// third, offset reaches 16, and the 3 bytes stay for the next read to complete.
void WSClientConnection::takeFrames() {
    std::size_t offset = 0;
    // The state is part of the condition because onText may close the connection; frames behind
    // that one are then not delivered.
    while (state_ == State::open) {
        auto result =
            WSFrameParser::parse(std::span(buffer_).subspan(offset), WSFrameSender::server);
        if (result.kind == WSFrameParseResult::Kind::needMore)
            break;
        if (result.kind == WSFrameParseResult::Kind::protocolError) {
            const std::string reason(result.reason);
            end(reason, result.closeCode);
            return;
        }
        offset += result.consumed;
        switch (result.frameKind) {
            case WSFrameKind::text:
                if (result.payload.size() > maximumMessage) {
                    end("message too large", 1009);
                    return;
                }
                if (handlers_.onText)
                    handlers_.onText(std::string(result.payload.begin(), result.payload.end()));
                break;
            case WSFrameKind::ping:
                // A pong has to carry the ping's payload back.
                sendFrame(WSFrameWriter::encodeMaskedFrame(WSFrameWriter::pongOpcode,
                                                           result.payload, freshKey()));
                break;
            case WSFrameKind::close: {
                std::string reason = "closed by the server";
                // The code is optional in a close frame and comes high byte first: 3 and 232 give
                // 3 * 256 + 232 = 1000.
                if (result.payload.size() >= 2) {
                    const int code = result.payload[0] << 8 | result.payload[1];
                    reason += " (" + std::to_string(code) + ")";
                }
                end(reason, 1000);
                return;
            }
            // Accepted but not passed on; offset has already moved past them.
            case WSFrameKind::binary:
            case WSFrameKind::pong:
                break;
        }
    }
    // Erased once after the loop rather than per frame, which would move the rest of the buffer
    // each time.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(offset));
}

bool WSClientConnection::sendText(std::string_view text) {
    if (state_ != State::open)
        return false;
    sendFrame(WSFrameWriter::encodeMaskedFrame(WSFrameWriter::textOpcode, text, freshKey()));
    // True means handed to the connection, not that the server received it.
    return true;
}

void WSClientConnection::sendFrame(std::vector<std::uint8_t> frame) {
    connection_->send(std::move(frame), [](std::optional<std::string>) {});
}

// Sends a close frame only when open. In a later or earlier phase, idle aside, the connection is
// cancelled, so a second close also cuts short the sending that the first left running.
void WSClientConnection::close(std::uint16_t code, std::string_view reason) {
    if (state_ == State::open) {
        sendFrame(WSFrameWriter::encodeMaskedCloseFrame(code, reason, freshKey()));
        connection_->closeAfterSending(2);
    } else if (state_ != State::idle) {
        connection_->cancel();
    }
    state_ = State::ended;
}

void WSClientConnection::cancel() {
    state_ = State::ended;
    connection_->cancel();
}

void WSClientConnection::endRefused() {
    // The buffer can be shorter than the announced length, when the connection ended early, or
    // longer.
    std::string body(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(std::min(
                                                            buffer_.size(), refusalBodyLength_)));
    // Control characters become spaces, so the reason stays on one line: a body of "busy" and a
    // line break ends up as "busy".
    std::replace_if(
        body.begin(), body.end(), [](unsigned char c) { return c < 0x20; }, ' ');
    while (!body.empty() && body.back() == ' ')
        body.pop_back();
    end(body.empty() ? refusal_ : refusal_ + ": " + body);
}

void WSClientConnection::end(const std::string& reason, std::optional<std::uint16_t> closeCode) {
    if (state_ == State::ended)
        return;
    // close sends the code only while the state is still open, so the state may not be set to
    // ended before this.
    if (closeCode)
        close(*closeCode, "");
    else
        connection_->cancel();
    state_ = State::ended;
    // The state is already ended, so an end caused by the handler returns early. Moving the
    // handler out also frees what it captured once the call is over.
    if (auto onClosed = std::move(handlers_.onClosed))
        onClosed(reason);
}

}  // namespace lumetra
