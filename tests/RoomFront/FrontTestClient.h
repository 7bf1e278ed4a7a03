#pragma once

#include "Platform/Crypto/SecureRandom.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

// A blocking loopback client for the front's tests: raw HTTP, and a WebSocket client role
// (masked frames out, unmasked in). Reads give up after two seconds unless told otherwise.
class FrontTestClient {
public:
    // From a loopback source address of its own when given (127.0.0.2 is another host to the
    // front); receiveBuffer shrinks the socket's own buffer (a peer that reads little).
    explicit FrontTestClient(std::uint16_t port, const char* source = nullptr,
                             int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (source != nullptr) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~FrontTestClient() { close(); }
    FrontTestClient(const FrontTestClient&) = delete;
    FrontTestClient& operator=(const FrontTestClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // How long a read waits, for peers whose answers take longer under load.
    void setReadTimeout(int seconds) {
        timeval timeout{seconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Ends the socket without a close frame (a killed tab or a lost network).
    void kill() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close();
    }

    void sendRaw(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += std::size_t(n);
        }
    }

    // Everything until the server closes (one response per connection).
    std::string readAll() {
        std::string out = std::move(pending_);
        pending_.clear();
        char buffer[4096];
        while (true) {
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, std::size_t(n));
        }
        return out;
    }

    std::string get(const std::string& target) {
        sendRaw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return readAll();
    }

    std::string post(const std::string& path, const std::string& body, const std::string& bearer) {
        std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!bearer.empty())
            request += "Authorization: Bearer " + bearer + "\r\n";
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        sendRaw(request);
        return readAll();
    }

    // The response head of the upgrade; a 101 leaves the socket speaking WebSocket.
    std::string upgrade(const std::string& target,
                        const std::optional<std::string>& subprotocol = "lumetra-room.1") {
        std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        if (subprotocol)
            request += "Sec-WebSocket-Protocol: " + *subprotocol + "\r\n";
        sendRaw(request + "\r\n");
        return readUpgradeHead();
    }

    // The head of the answer to an upgrade sent raw.
    std::string readUpgradeHead() {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return head;
            head.append(buffer, std::size_t(n));
        }
        const auto end = head.find("\r\n\r\n") + 4;
        pending_ = head.substr(end);
        if (!head.starts_with("HTTP/1.1 101")) {
            // The rest of a refusal is its body.
            pending_ = readAll();
            return head.substr(0, end) + pending_;
        }
        return head.substr(0, end);
    }

    void sendFrame(std::uint8_t opcode, const std::string& payload) {
        std::string frame;
        frame += char(0x80 | opcode);
        const auto size = payload.size();
        if (size < 126) {
            frame += char(0x80 | size);
        } else if (size < 65536) {
            frame += char(0x80 | 126);
            frame += char(size >> 8);
            frame += char(size & 0xFF);
        } else {
            frame += char(0x80 | 127);
            for (int i = 7; i >= 0; --i)
                frame += char((std::uint64_t(size) >> (8 * i)) & 0xFF);
        }
        const auto mask = secureRandomBytes(4);
        for (auto b : mask)
            frame += char(b);
        for (std::size_t i = 0; i < size; ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        sendRaw(frame);
    }
    void sendJSON(const nlohmann::json& message) { sendFrame(0x1, message.dump()); }

    struct Frame {
        std::uint8_t opcode = 0;
        std::string payload;
        std::uint16_t closeCode() const {
            return payload.size() >= 2
                       ? std::uint16_t(std::uint8_t(payload[0]) << 8 | std::uint8_t(payload[1]))
                       : 0;
        }
    };
    // None when the socket ended or nothing came in time.
    std::optional<Frame> readFrame() {
        while (true) {
            if (pending_.size() >= 2) {
                std::size_t length = std::uint8_t(pending_[1]) & 0x7F;
                std::size_t header = 2;
                if (length == 126 && pending_.size() >= 4) {
                    length =
                        std::size_t(std::uint8_t(pending_[2])) << 8 | std::uint8_t(pending_[3]);
                    header = 4;
                } else if (length == 127 && pending_.size() >= 10) {
                    length = 0;
                    for (int i = 2; i < 10; ++i)
                        length = length << 8 | std::uint8_t(pending_[i]);
                    header = 10;
                }
                if (length < 126 || header > 2) {
                    if (pending_.size() >= header + length) {
                        Frame frame{std::uint8_t(pending_[0] & 0x0F),
                                    pending_.substr(header, length)};
                        pending_.erase(0, header + length);
                        return frame;
                    }
                }
            }
            char buffer[65536];
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, std::size_t(n));
        }
    }
    // The next text message, answering pings on the way; none on a close or an end.
    std::optional<nlohmann::json> readJSON() {
        while (auto frame = readFrame()) {
            if (frame->opcode == 0x9) {
                sendFrame(0xA, frame->payload);
                continue;
            }
            if (frame->opcode == 0x8) {
                lastClose = frame->closeCode();
                return std::nullopt;
            }
            if (frame->opcode == 0x1)
                return nlohmann::json::parse(frame->payload);
        }
        return std::nullopt;
    }
    // Skips messages until one of the type.
    std::optional<nlohmann::json> readType(const std::string& type) {
        while (auto message = readJSON()) {
            if ((*message)["type"] == type)
                return message;
        }
        return std::nullopt;
    }

    // Whether the server has ended the socket: an end or a reset is waiting (never blocks).
    bool endedByServer() {
        char byte;
        const auto n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    std::uint16_t lastClose = 0;

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string pending_;
};

}  // namespace lumetra::testing
