#pragma once

#include "Platform/Net/ClientConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// A WebSocket client over a client stream connection: the upgrade with a subprotocol, then
// text messages both ways, masked frames out and unmasked frames in, pings answered. Every
// handler runs on the connection's queue, and every call is made there. Ends once: onClosed
// comes exactly once, with the reason, for a close frame, a lost stream, a refused upgrade or a
// protocol fault (a refused upgrade's reason ends with the text of its body, when it has one);
// never after close or cancel. Made with make_shared.
class WSClientConnection : public std::enable_shared_from_this<WSClientConnection> {
public:
    struct Handlers {
        std::function<void()> onOpen;
        std::function<void(std::string text)> onText;
        std::function<void(std::string reason)> onClosed;
    };

    // The largest message taken in; a larger one closes with 1009.
    static constexpr std::size_t maximumMessage = 1024 * 1024;

    WSClientConnection(std::shared_ptr<ClientConnection> connection, std::string host,
                       std::string path, std::string subprotocol, Handlers handlers);
    ~WSClientConnection();

    // The Origin header of the upgrade; none when empty. Before start.
    void setOrigin(std::string origin) { origin_ = std::move(origin); }
    void start();
    // False once the socket is not open.
    bool sendText(std::string_view text);
    // Sends a close frame and ends the stream once it is written.
    void close(std::uint16_t code, std::string_view reason);
    void cancel();
    bool isOpen() const { return state_ == State::open; }

private:
    enum class State { idle, connecting, upgrading, refused, open, ended };

    void readMore();
    void received(std::vector<std::uint8_t> data, bool complete,
                  const std::optional<std::string>& error);
    void takeResponse();
    void takeFrames();
    void sendFrame(std::vector<std::uint8_t> frame);
    // Ends a refused upgrade with the status line and the body's text.
    void endRefused();
    // Ends with onClosed; with a code, a close frame goes out first.
    void end(const std::string& reason, std::optional<std::uint16_t> closeCode = std::nullopt);

    std::shared_ptr<ClientConnection> connection_;
    std::string host_, path_, subprotocol_, key_, origin_;
    Handlers handlers_;
    State state_ = State::idle;
    std::vector<std::uint8_t> buffer_;
    std::string refusal_;
    std::size_t refusalBodyLength_ = 0;
};

}  // namespace lumetra
