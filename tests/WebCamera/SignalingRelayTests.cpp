#include "RoomFront/FrontTestHarness.h"

#include "MediaServer/ServerProcessManager.h"
#include "Platform/Net/IOQueue.h"
#include "Platform/Net/TCPClientConnection.h"
#include "Platform/Net/TCPListener.h"
#include "Platform/Net/TCPServerConnection.h"
#include "WebCamera/SignalingRelay.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumetra {
namespace {

using testing::Front;
using testing::FrontTestClient;

// An upstream whose readiness the test holds back until it releases it. The hold-back state is
// shared with the inner connection's handler, which can still run after this wrapper is gone.
class HeldUpstream final : public ClientConnection {
public:
    explicit HeldUpstream(std::shared_ptr<ClientConnection> inner) : inner_(std::move(inner)) {}
    void setStateHandler(StateHandler handler) override {
        inner_->setStateHandler([hold = hold_, handler](State state, const std::string& error) {
            {
                std::lock_guard lock(hold->mutex);
                if (state == State::ready && !hold->released) {
                    hold->held = handler;
                    return;
                }
            }
            handler(state, error);
        });
    }
    void release() {
        StateHandler handler;
        {
            std::lock_guard lock(hold_->mutex);
            hold_->released = true;
            handler = hold_->held;
        }
        if (handler)
            handler(State::ready, "");
    }
    bool heldReady() {
        std::lock_guard lock(hold_->mutex);
        return hold_->held != nullptr;
    }
    void start() override { inner_->start(); }
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override {
        inner_->receive(minimum, maximum, std::move(handler));
    }
    void send(std::vector<std::uint8_t> bytes, SendHandler completion) override {
        inner_->send(std::move(bytes), std::move(completion));
    }
    void cancel() override { inner_->cancel(); }

private:
    struct Hold {
        std::mutex mutex;
        StateHandler held;
        bool released = false;
    };
    std::shared_ptr<ClientConnection> inner_;
    std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

// A plain listener standing in for the web-camera server: it reads the head, drops the leading
// "/rtc" of the target, and hands the connection to a relay.
struct RelayHost {
    Front& front;
    std::uint16_t upstreamPort;
    bool holdUpstream = false;
    IOQueue queue{"lumetra.webcamera.http"};
    std::shared_ptr<TCPListener> listener;
    std::mutex mutex;
    std::vector<std::shared_ptr<SignalingRelay>> relays;
    std::shared_ptr<HeldUpstream> held;
    int teardowns = 0;

    RelayHost(Front& f, std::uint16_t port, bool hold = false)
        : front(f), upstreamPort(port), holdUpstream(hold) {
        listener = *TCPListener::make(queue, ListenScope::loopback, 0);
        listener->setStateHandler([](TCPListener::State, const NetError&) {});
        listener->setConnectionHandler([this](std::shared_ptr<TCPServerConnection> connection) {
            queue.async([this, connection] {
                connection->setStateHandler([](ClientConnection::State, const std::string&) {});
                connection->start();
                readHead(connection, std::make_shared<std::string>());
            });
        });
        listener->start();
    }
    ~RelayHost() {
        queue.async([this] {
            listener->cancel();
            std::lock_guard lock(mutex);
            relays.clear();
        });
        queue.drain();
    }

    void readHead(std::shared_ptr<TCPServerConnection> connection,
                  std::shared_ptr<std::string> head) {
        connection->receive(
            1, 65536,
            [this, connection, head](std::vector<std::uint8_t> data, bool,
                                     std::optional<std::string>) {
                queue.async([this, connection, head, data] {
                    head->append(data.begin(), data.end());
                    if (head->find("\r\n\r\n") == std::string::npos) {
                        if (!data.empty())
                            readHead(connection, head);
                        return;
                    }
                    auto rewritten = *head;
                    if (const auto at = rewritten.find(" /rtc/rtc"); at != std::string::npos)
                        rewritten.erase(at + 1, 4);
                    std::shared_ptr<ClientConnection> upstream = TCPClientConnection::make(
                        queue, NetworkEndpoint{"127.0.0.1", upstreamPort}, ConnectionParameters{});
                    if (holdUpstream) {
                        held = std::make_shared<HeldUpstream>(upstream);
                        upstream = held;
                    }
                    auto relay = SignalingRelay::make(connection, upstream, queue, 5,
                                                      front.time.deadlines(), [this] {
                                                          std::lock_guard lock(mutex);
                                                          ++teardowns;
                                                      });
                    {
                        std::lock_guard lock(mutex);
                        relays.push_back(relay);
                    }
                    relay->start(std::vector<std::uint8_t>(rewritten.begin(), rewritten.end()));
                });
            });
    }

    std::optional<std::string> reason() {
        std::optional<std::string> out;
        queue.async([&] {
            std::lock_guard lock(mutex);
            if (!relays.empty())
                out = relays.back()->teardownReason();
        });
        queue.drain();
        return out;
    }
    void awaitUpstreamReady() {
        for (int i = 0; i < 400; ++i) {
            bool ready = false;
            queue.async([&] {
                std::lock_guard lock(mutex);
                ready = !relays.empty() && relays.back()->isUpstreamReady();
            });
            queue.drain();
            if (ready)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the upstream never became ready";
    }
    void awaitRelay() {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!relays.empty())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST(SignalingRelay, ABrowserJoinsTheFrontThroughTheRewrittenPath) {
    Front f;
    RelayHost host(f, f.port());
    FrontTestClient client(host.listener->port());
    const auto head = client.upgrade("/rtc/rtc?access_token=" + f.guestToken("camera-1"));
    ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
    const auto join = client.readJSON();
    ASSERT_TRUE(join);
    EXPECT_EQ((*join)["type"], "join");
    client.sendJSON({{"type", "ping"}, {"ts", 3}});
    EXPECT_TRUE(client.readType("pong"));
}

TEST(SignalingRelay, AFrontThatIsNotListeningGivesExactlyThe503) {
    Front f;
    // A free port below the ephemeral range: the upstream's own source port can never be it, so
    // the connect cannot meet itself.
    std::uint16_t port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        const auto candidate = std::uint16_t(20000 + (::getpid() * 7 + i * 13) % 10000);
        if (ServerProcessManager::portBindable(candidate))
            port = candidate;
    }
    ASSERT_NE(port, 0);
    RelayHost host(f, port);
    FrontTestClient client(host.listener->port());
    client.sendRaw("GET /rtc/rtc?access_token=x HTTP/1.1\r\nHost: a\r\n\r\n");
    const auto answer = client.readAll();
    EXPECT_EQ(answer.size(), 136u);
    EXPECT_EQ(answer, std::string(SignalingRelay::upstreamUnavailableResponse().begin(),
                                  SignalingRelay::upstreamUnavailableResponse().end()));
    EXPECT_TRUE(host.reason().value_or("").starts_with("upstream connect failed: "));
    EXPECT_EQ(host.teardowns, 1);
}

TEST(SignalingRelay, BytesSentBeforeTheUpstreamIsReadyFollowTheHead) {
    Front f;
    RelayHost host(f, f.port(), true);
    FrontTestClient client(host.listener->port());
    // The head and, at once, a frame behind it.
    client.sendRaw("GET /rtc/rtc?access_token=" + f.guestToken("camera-1") +
                   " HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Protocol: lumetra-room.1\r\n\r\n");
    client.sendFrame(0x1, R"({"type":"ping","ts":11})");
    host.awaitRelay();
    for (int i = 0; i < 400 && !(host.held && host.held->heldReady()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(host.held && host.held->heldReady());
    host.held->release();
    ASSERT_TRUE(client.readUpgradeHead().starts_with("HTTP/1.1 101"));
    ASSERT_TRUE(client.readType("join"));
    const auto pong = client.readType("pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["ts"], 11);
}

TEST(SignalingRelay, TheConnectDeadlineAndTheIdleTimeout) {
    Front f;
    {
        RelayHost host(f, f.port(), true);
        FrontTestClient client(host.listener->port());
        client.sendRaw("GET /rtc/rtc HTTP/1.1\r\nHost: a\r\n\r\n");
        host.awaitRelay();
        f.time.advance(5);
        host.queue.drain();
        EXPECT_EQ(client.readAll().size(), 136u);
        EXPECT_EQ(host.reason(), "upstream connect timed out after 5.0s");
    }
    // An upstream that accepts and never speaks.
    IOQueue silentQueue("lumetra.test.silent");
    auto silent = *TCPListener::make(silentQueue, ListenScope::loopback, 0);
    std::vector<std::shared_ptr<TCPServerConnection>> accepted;
    silent->setStateHandler([](TCPListener::State, const NetError&) {});
    silent->setConnectionHandler([&](std::shared_ptr<TCPServerConnection> connection) {
        connection->start();
        accepted.push_back(connection);
    });
    silent->start();
    RelayHost host(f, silent->port());
    FrontTestClient client(host.listener->port());
    client.sendRaw("GET /rtc/rtc HTTP/1.1\r\nHost: a\r\n\r\n");
    host.awaitUpstreamReady();
    f.time.advance(59);
    host.queue.drain();
    EXPECT_EQ(host.reason(), std::nullopt);
    f.time.advance(1.5);
    host.queue.drain();
    EXPECT_EQ(host.reason(), "idle timeout (60.0s with no traffic either direction)");
    EXPECT_EQ(client.readAll(), "");
    EXPECT_EQ(host.teardowns, 1);
    silentQueue.async([&] {
        silent->cancel();
        accepted.clear();
    });
    silentQueue.drain();
}

}  // namespace
}  // namespace lumetra
