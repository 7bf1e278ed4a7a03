#pragma once

#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/RawSocket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::testing {

// Answers the routes with fixed bodies and records what reached it; a session's message is
// echoed back as a text frame.
struct FakeServerBackend : ControlServerBackend {
    std::string state = R"({"pipeline":{"bpm":120}})";
    std::optional<std::string> perf;
    std::vector<std::pair<std::string, std::string>> commands;  // body, client key
    std::vector<std::string> messages;
    std::vector<UUID> closedSessions;

    std::string discoverReply() override { return R"({"type":"discover.reply"})"; }
    std::string stateSnapshot() override { return state; }
    std::optional<std::string> perfSnapshot() override { return perf; }
    std::string handleCommand(const ControlMessage& body, const std::string& key) override {
        commands.emplace_back(std::string(body.bytes.begin(), body.bytes.end()), key);
        return R"({"type":"ack"})";
    }
    void handleSessionMessage(WSConnection& session, const ControlMessage& message) override {
        messages.emplace_back(message.bytes.begin(), message.bytes.end());
        session.sendText(messages.back(), false);
    }
    void sessionClosed(const UUID& id) override { closedSessions.push_back(id); }
};

inline constexpr const char* testToken = "Q2hhbmdlZC1ieS10ZXN0LXRva2VuLTAx";

// Runs the queue's due tasks until the condition holds, waiting for sockets in between (real
// time, at most seconds).
inline bool pumpQueueUntil(ManualMainQueue& queue, const std::function<bool()>& condition,
                           double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        queue.runUntilIdle();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A control server on a free loopback port over a manual main queue, and the pumping that
// lets real peers talk to it: socket events arrive on the queue, which the test runs.
struct ControlServerFixture {
    std::shared_ptr<ManualMainQueue> queue;
    FakeServerBackend backend;
    std::shared_ptr<HTTPWebSocketTransport> server;

    // Over the fake backend, a queue of its own and the codec unless others are given.
    explicit ControlServerFixture(ControlAccessScope scope, std::string token = testToken,
                                  std::uint16_t port = 0,
                                  std::shared_ptr<ManualMainQueue> sharedQueue = nullptr,
                                  ControlServerBackend* otherBackend = nullptr,
                                  ControlMessageDecoder decode = ControlMessage::decode)
        : queue(sharedQueue ? std::move(sharedQueue) : std::make_shared<ManualMainQueue>()) {
        queue->adoptCurrentThread();
        HTTPWebSocketTransport::Options options;
        options.port = port;
        options.policy = {scope, std::move(token)};
        options.decode = std::move(decode);
        server = std::make_shared<HTTPWebSocketTransport>(
            queue, otherBackend ? *otherBackend : backend, options);
    }
    ~ControlServerFixture() {
        server->stop();
        pumpFor(0.05);
    }

    bool start() {
        if (!server->start()) {
            return false;
        }
        return pumpUntil([&] { return server->resolvedPort().has_value(); });
    }
    std::uint16_t port() const { return server->resolvedPort().value_or(0); }

    // Runs due tasks until the condition holds, waiting for sockets in between (real time).
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 5) {
        return pumpQueueUntil(*queue, condition, seconds);
    }
    void pumpFor(double seconds) {
        pumpUntil([] { return false; }, seconds);
    }

    // Reads what the server sends until it closes the connection, pumping meanwhile.
    std::string readUntilClosed(RawSocket& client, bool* closed = nullptr, double seconds = 5) {
        std::string text;
        bool ended = false;
        pumpUntil(
            [&] {
                const auto bytes = client.receiveSome(65536, 0.001);
                if (!client.timedOut() && bytes.empty()) {
                    ended = true;
                }
                text.append(bytes.begin(), bytes.end());
                return ended;
            },
            seconds);
        if (closed) {
            *closed = ended;
        }
        return text;
    }
    // Reads until at least count bytes came.
    std::string readAtLeast(RawSocket& client, std::size_t count, double seconds = 5) {
        std::string text;
        pumpUntil(
            [&] {
                const auto bytes = client.receiveSome(65536, 0.001);
                text.append(bytes.begin(), bytes.end());
                return text.size() >= count || (!client.timedOut() && bytes.empty());
            },
            seconds);
        return text;
    }

    // One request on a connection of its own; the whole response.
    std::string exchange(const std::string& request, const std::string& from = {}) {
        auto client = RawSocket::connect("127.0.0.1", port(), from);
        if (!client || !client->sendAll(request)) {
            return {};
        }
        return readUntilClosed(*client);
    }
};

// A WebSocket client over a raw socket: the handshake, masked frames out, server frames in.
class RawWebSocket {
public:
    struct Frame {
        std::uint8_t opcode = 0;
        std::string payload;
    };

    // Sends the upgrade request, and in the same write whatever bytes are behind it; the
    // response head is in handshakeResponse.
    static std::optional<RawWebSocket> open(ControlServerFixture& fixture,
                                            const std::string& headers = "",
                                            const std::string& from = {},
                                            const std::vector<std::uint8_t>& behind = {}) {
        auto socket = RawSocket::connect("127.0.0.1", fixture.port(), from);
        if (!socket) {
            return std::nullopt;
        }
        RawWebSocket client(fixture, std::move(*socket));
        client.socket_.sendAll(
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
            headers + "\r\n" + std::string(behind.begin(), behind.end()));
        fixture.pumpUntil([&] {
            client.fill();
            return client.buffer_.find("\r\n\r\n") != std::string::npos || client.closed_;
        });
        const auto end = client.buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
            client.handshakeResponse = client.buffer_.substr(0, end + 4);
            client.buffer_.erase(0, end + 4);
        } else {
            client.handshakeResponse = client.buffer_;
        }
        return client;
    }

    static std::vector<std::uint8_t> masked(std::uint8_t first, std::string_view payload) {
        std::vector<std::uint8_t> frame{first};
        const std::size_t length = payload.size();
        if (length <= 125) {
            frame.push_back(std::uint8_t(0x80 | length));
        } else if (length <= 0xFFFF) {
            frame.push_back(0x80 | 126);
            frame.push_back(std::uint8_t(length >> 8));
            frame.push_back(std::uint8_t(length));
        } else {
            frame.push_back(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame.push_back(std::uint8_t(std::uint64_t(length) >> shift));
            }
        }
        const std::uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
        frame.insert(frame.end(), key, key + 4);
        for (std::size_t i = 0; i < length; ++i) {
            frame.push_back(std::uint8_t(payload[i]) ^ key[i % 4]);
        }
        return frame;
    }

    bool send(std::uint8_t first, std::string_view payload) {
        return socket_.sendAll(masked(first, payload));
    }
    bool sendText(std::string_view json) { return send(0x81, json); }
    bool sendRaw(const std::vector<std::uint8_t>& bytes) { return socket_.sendAll(bytes); }

    // The next frame from the server, pumping meanwhile; none after the time limit or the end.
    std::optional<Frame> next(double seconds = 5) {
        std::optional<Frame> frame;
        fixture_->pumpUntil(
            [&] {
                fill();
                frame = take();
                return frame.has_value() || closed_;
            },
            seconds);
        return frame ? frame : take();
    }
    // The next text frame, skipping pings.
    std::optional<Frame> nextText(double seconds = 5) {
        while (auto frame = next(seconds)) {
            if (frame->opcode == 0x1) {
                return frame;
            }
        }
        return std::nullopt;
    }
    bool closedByServer() const { return closed_; }
    std::string handshakeResponse;

private:
    RawWebSocket(ControlServerFixture& fixture, RawSocket socket)
        : fixture_(&fixture), socket_(std::move(socket)) {}

    void fill() {
        const auto bytes = socket_.receiveSome(1 << 20, 0.001);
        if (!socket_.timedOut() && bytes.empty()) {
            closed_ = true;
        }
        buffer_.append(bytes.begin(), bytes.end());
    }
    std::optional<Frame> take() {
        if (buffer_.size() < 2) {
            return std::nullopt;
        }
        const auto byte = [&](std::size_t i) { return std::uint8_t(buffer_[i]); };
        std::uint64_t length = byte(1) & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            if (buffer_.size() < 4) {
                return std::nullopt;
            }
            length = std::uint64_t(byte(2)) << 8 | byte(3);
            header = 4;
        } else if (length == 127) {
            if (buffer_.size() < 10) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t i = 2; i < 10; ++i) {
                length = length << 8 | byte(i);
            }
            header = 10;
        }
        if (buffer_.size() < header + length) {
            return std::nullopt;
        }
        Frame frame{std::uint8_t(byte(0) & 0x0F), buffer_.substr(header, length)};
        buffer_.erase(0, header + length);
        return frame;
    }

    ControlServerFixture* fixture_;
    RawSocket socket_;
    std::string buffer_;
    bool closed_ = false;
};

// The close code and reason of a close frame's payload.
inline std::pair<int, std::string> closeOf(const std::string& payload) {
    if (payload.size() < 2) {
        return {0, {}};
    }
    return {std::uint8_t(payload[0]) << 8 | std::uint8_t(payload[1]), payload.substr(2)};
}

inline std::string statusOf(const std::string& response) {
    const auto end = response.find("\r\n");
    return end == std::string::npos ? std::string() : response.substr(9, end - 9);
}

inline std::string bodyOf(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace lumetra::testing
