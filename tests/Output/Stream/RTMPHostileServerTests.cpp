// The publisher over real loopback TCP against a server that breaks the protocol on purpose.
#include "Output/Stream/RTMPChunkWriter.h"
#include "Output/Stream/RTMPPublisher.h"

#include "PublisherTestSupport.h"
#include "StreamTestMedia.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool readExactly(int fd, std::size_t count) {
    std::vector<std::uint8_t> buffer(count);
    std::size_t got = 0;
    while (got < count) {
        const auto n = ::recv(fd, buffer.data() + got, count - got, 0);
        if (n <= 0) {
            return false;
        }
        got += std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += std::size_t(n);
    }
    return true;
}

// Accepts one publisher, completes the handshake, then sends User Control pings in format-3
// chunks and never reads again, until the publisher closes or the time is up.
class PingFloodServer {
public:
    PingFloodServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;  // what the publisher sends piles up on its side
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~PingFloodServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port = 0;
    std::atomic<std::uint64_t> pingBytes{0};
    std::atomic<bool> cutOff{false};

private:
    void run() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        Bytes reply{0x03};
        reply.insert(reply.end(), 1536, 0x5A);  // S1
        if (!readExactly(fd, 1)) {
            ::close(fd);
            return;
        }
        Bytes c1(1536);
        std::size_t got = 0;
        while (got < c1.size()) {
            const auto n = ::recv(fd, c1.data() + got, c1.size() - got, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            got += std::size_t(n);
        }
        reply.insert(reply.end(), c1.begin(), c1.end());  // S2 echoes C1
        RTMPChunkWriter writer;
        Bytes pings;
        for (int i = 0; i < 4096; ++i) {
            auto chunk = *writer.write({RTMPMessage::userControlType,
                                        2,
                                        0,
                                        0,
                                        {0x00, 0x06, 0x00, 0x00, 0x00, std::uint8_t(i)}});
            pings.insert(pings.end(), chunk.begin(), chunk.end());
        }
        if (writeAll(fd, reply) && readExactly(fd, 1536)) {  // C2
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop_ && std::chrono::steady_clock::now() < deadline) {
                if (!writeAll(fd, pings)) {
                    cutOff = true;
                    break;
                }
                pingBytes += pings.size();
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Before the connect is answered, a server flooding pings it never reads the answers of is cut
// off at the send queue bound, long before any stage timer, and the publisher still stops.
TEST(RTMPHostileServerTests, APingFloodThatIsNeverReadIsCutOff) {
    PingFloodServer server;
    testing::SteppedScheduler clock;  // never advanced: no timer can end the attack
    testing::StateRecorder states;
    testing::LineRecorder lines;
    RTMPPublisher::Environment environment;
    environment.scheduler = clock.scheduler();
    environment.logSink = lines.sink();
    auto publisher =
        RTMPPublisher::make({false, "127.0.0.1", server.port, "live"}, "key",
                            {64, 48, 30, 300'000, 64'000}, {}, {}, std::move(environment));
    publisher->setOnStateChange(states.handler());
    publisher->start();
    EXPECT_TRUE(states.waitFor(StreamPublisherState::Kind::reconnecting, 8));
    EXPECT_TRUE(lines.contains("lost: protocol error: more than 4096 sends queued"));
    publisher->stop();
    publisher->drain();
    EXPECT_EQ(publisher->stats().queuedBytes, 0);
    EXPECT_EQ(states.states().back(), StreamPublisherState::off());
}

}  // namespace
}  // namespace lumetra
