#pragma once

#include "Control/Transports/HTTPWebSocketTransport.h"
#include "Platform/ManualMainQueue.h"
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
    std::string handleCommand(std::span<const std::uint8_t> body, const std::string& key) override {
        commands.emplace_back(std::string(body.begin(), body.end()), key);
        return R"({"type":"ack"})";
    }
    void handleSessionMessage(WSConnection& session,
                              std::span<const std::uint8_t> payload) override {
        messages.emplace_back(payload.begin(), payload.end());
        session.sendText(messages.back(), false);
    }
    void sessionClosed(const UUID& id) override { closedSessions.push_back(id); }
};

inline constexpr const char* testToken = "Q2hhbmdlZC1ieS10ZXN0LXRva2VuLTAx";

// A control server on a free loopback port over a manual main queue, and the pumping that
// lets real peers talk to it: socket events arrive on the queue, which the test runs.
struct ControlServerFixture {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    FakeServerBackend backend;
    std::shared_ptr<HTTPWebSocketTransport> server;

    explicit ControlServerFixture(ControlAccessScope scope, std::string token = testToken,
                                  std::uint16_t port = 0) {
        queue->adoptCurrentThread();
        HTTPWebSocketTransport::Options options;
        options.port = port;
        options.policy = {scope, std::move(token)};
        server = std::make_shared<HTTPWebSocketTransport>(queue, backend, options);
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
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            queue->runUntilIdle();
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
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

inline std::string statusOf(const std::string& response) {
    const auto end = response.find("\r\n");
    return end == std::string::npos ? std::string() : response.substr(9, end - 9);
}

inline std::string bodyOf(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace lumetra::testing
