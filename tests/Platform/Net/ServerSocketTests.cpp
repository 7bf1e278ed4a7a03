/*
 * Runs real TCP and UDP sockets over loopback, with the sockets under test on an I/O queue and
 * plain blocking-style clients on the test thread. Handlers push what they receive into inboxes,
 * and the test waits for a number of entries before it reads them. Handlers hold references to
 * those inboxes, so teardown has to cancel the sockets and drain the queue before the inboxes go.
 * Ports are requested as 0 and read back, so that tests do not depend on a fixed port being free.
 */
#include "Platform/Net/TCPListener.h"
#include "Platform/Net/UDPReceiveSocket.h"
#include "TestSupport/RawSocket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace lumetra {
namespace {

using testing::Inbox;
using testing::RawSocket;

// Creating an IPv6 socket can succeed on a machine that has no IPv6 loopback address, so binding
// to it is what decides. The zeroed port lets the system choose one.
bool ipv6Available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A listener whose accepted connections and state reports land in inboxes.
struct ListenerFixture {
    // Declared first and so destroyed last, after the listener and connections that work on it.
    IOQueue queue{"lumetra.test.http"};
    std::shared_ptr<TCPListener> listener;
    Inbox<std::shared_ptr<TCPServerConnection>> connections;
    Inbox<TCPListener::State> states;

    explicit ListenerFixture(ListenScope scope, double retryDelay = 1.0) {
        auto made = TCPListener::make(queue, scope, 0, retryDelay);
        // ASSERT macros return from the function and cannot be used in a constructor. A failure is
        // recorded here and leaves the listener null, which is why tests check it before use.
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().description);
        if (made) {
            listener = *made;
            // Both handlers are set before a test calls start, so the first state and connection
            // are not missed. They capture this, so the fixture must stay where it was built.
            listener->setStateHandler(
                [this](TCPListener::State state, const NetError&) { states.push(state); });
            listener->setConnectionHandler([this](std::shared_ptr<TCPServerConnection> connection) {
                connections.push(std::move(connection));
            });
        }
    }
    // The listener is cancelled first, so that it stops taking connections, then the accepted
    // ones. Draining comes last: handlers already queued still run while the inboxes they push
    // into exist.
    ~ListenerFixture() {
        if (listener) {
            listener->cancel();
        }
        for (auto& connection : connections.items()) {
            connection->cancel();
        }
        queue.drain();
    }
};

TEST(TCPListener, AcceptsOnLoopbackAndCarriesBytesBothWaysUntilEndOfStream) {
    // The connection's handlers push into these from the I/O thread: they go after the fixture,
    // whose end cancels the connection and waits for the I/O queue.
    Inbox<ClientConnection::State> states;
    struct Read {
        std::string data;
        bool complete;
    };
    Inbox<Read> reads;
    Inbox<int> sent;
    ListenerFixture fixture(ListenScope::loopback);
    ASSERT_TRUE(fixture.listener);
    EXPECT_NE(fixture.listener->port(), 0);
    fixture.listener->start();
    ASSERT_TRUE(fixture.states.waitFor(1));
    EXPECT_EQ(fixture.states.items()[0], TCPListener::State::ready);

    auto client = RawSocket::connect("127.0.0.1", fixture.listener->port());
    ASSERT_TRUE(client);
    ASSERT_TRUE(fixture.connections.waitFor(1));
    auto connection = fixture.connections.items()[0];
    EXPECT_EQ(connection->remoteEndpoint().host, "127.0.0.1");
    EXPECT_EQ(connection->remoteEndpoint().address, (std::vector<std::uint8_t>{127, 0, 0, 1}));

    connection->setStateHandler(
        [&](ClientConnection::State state, const std::string&) { states.push(state); });
    connection->start();
    ASSERT_TRUE(states.waitFor(1));
    EXPECT_EQ(states.items()[0], ClientConnection::State::ready);

    // Reads never exceed the maximum asked for.
    const auto readOnce = [&] {
        connection->receive(
            1, 3,
            [&](std::vector<std::uint8_t> data, bool complete, std::optional<std::string> error) {
                EXPECT_FALSE(error) << *error;
                reads.push({std::string(data.begin(), data.end()), complete});
            });
    };
    ASSERT_TRUE(client->sendAll("hello"));
    readOnce();
    ASSERT_TRUE(reads.waitFor(1));
    EXPECT_EQ(reads.items()[0].data, "hel");
    readOnce();
    ASSERT_TRUE(reads.waitFor(2));
    EXPECT_EQ(reads.items()[1].data, "lo");

    // Sends complete in order, each whole.
    connection->send({'a', 'b'}, [&](std::optional<std::string> error) {
        EXPECT_FALSE(error);
        sent.push(1);
    });
    connection->send(std::vector<std::uint8_t>(200000, 'z'),
                     [&](std::optional<std::string>) { sent.push(2); });
    // The second send can be more than the socket buffers hold, so the client has to read all 2 +
    // 200000 bytes before the test waits for both completions.
    EXPECT_EQ(client->receiveExactly(200002).size(), 200002u);
    ASSERT_TRUE(sent.waitFor(2));
    EXPECT_EQ(sent.items(), (std::vector<int>{1, 2}));

    // Closes only the client's sending side. The server's next read reports the end of the stream,
    // while the client can still receive and later sees the connection close.
    client->shutdownWrite();
    readOnce();
    ASSERT_TRUE(reads.waitFor(3));
    EXPECT_TRUE(reads.items()[2].complete);

    connection->cancel();
    ASSERT_TRUE(states.waitFor(2));
    EXPECT_EQ(states.items()[1], ClientConnection::State::cancelled);
    bool closed = false;
    client->receiveUntilClosed(5, &closed);
    EXPECT_TRUE(closed);
}

// The descriptor of this process's socket whose peer is at the port, or -1.
int socketWithPeerPort(std::uint16_t port) {
    // Begins after the standard streams. Descriptors that are closed, not sockets or not connected
    // make getpeername fail and are passed over. The client's own socket does not match, as its
    // peer port is the listener's.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.ss_family == AF_INET &&
            ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// Small replies go at once: Nagle's algorithm would hold each until the peer acknowledged the
// last, which a peer that delays its acknowledgements sends only with its next message.
TEST(TCPListener, AcceptedConnectionsSendWithoutDelay) {
    ListenerFixture fixture(ListenScope::loopback);
    ASSERT_TRUE(fixture.listener);
    fixture.listener->start();
    auto client = RawSocket::connect("127.0.0.1", fixture.listener->port());
    ASSERT_TRUE(client);
    ASSERT_TRUE(fixture.connections.waitFor(1));
    // Client and server share this process, so the client's local port identifies the accepted
    // socket: it is that socket's peer port.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(client->fd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    const int accepted = socketWithPeerPort(ntohs(local.sin_port));
    ASSERT_GE(accepted, 0);
    int noDelay = 0;
    // getsockname has overwritten the length with the size of an address; getsockopt needs the
    // size of its own buffer.
    length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

TEST(TCPListener, LoopbackScopeIsNotReachedAtAnotherLoopbackAddress) {
    ListenerFixture fixture(ListenScope::loopback);
    ASSERT_TRUE(fixture.listener);
    fixture.listener->start();
    // On Linux the whole 127 block is loopback, so a listener bound to all interfaces would be
    // reached here; one bound to the single address is not.
    EXPECT_FALSE(RawSocket::connect("127.0.0.2", fixture.listener->port()));
}

TEST(TCPListener, AllInterfacesReportsIPv4PeersInDottedFormAndTakesIPv6) {
    ListenerFixture fixture(ListenScope::allInterfaces);
    ASSERT_TRUE(fixture.listener);
    fixture.listener->start();
    // The last argument is the address the client connects from. A second loopback address shows
    // that the peer's address is what gets reported.
    auto fromSecond = RawSocket::connect("127.0.0.1", fixture.listener->port(), "127.0.0.2");
    ASSERT_TRUE(fromSecond);
    ASSERT_TRUE(fixture.connections.waitFor(1));
    EXPECT_EQ(fixture.connections.items()[0]->remoteEndpoint().host, "127.0.0.2");
    // A socket that serves both families sees IPv4 peers as IPv4-mapped IPv6 addresses of 16
    // bytes; the endpoint must give the plain 4.
    EXPECT_EQ(fixture.connections.items()[0]->remoteEndpoint().address.size(), 4u);
    // Comes after the IPv4 checks, so those still run on a machine without IPv6.
    if (!ipv6Available()) {
        GTEST_SKIP() << "IPv6 is off on this machine";
    }
    auto overIPv6 = RawSocket::connect("::1", fixture.listener->port());
    ASSERT_TRUE(overIPv6);
    ASSERT_TRUE(fixture.connections.waitFor(2));
    EXPECT_EQ(fixture.connections.items()[1]->remoteEndpoint().host, "::1");
    EXPECT_EQ(fixture.connections.items()[1]->remoteEndpoint().address.size(), 16u);
}

TEST(TCPListener, PortInUseIsAnErrorAtOnce) {
    IOQueue queue("lumetra.test.http");
    auto first = TCPListener::make(queue, ListenScope::loopback, 0);
    ASSERT_TRUE(first);
    // Binding to all interfaces conflicts too, since it includes the loopback address already
    // taken. The error comes from make, before anything is started.
    for (const auto scope : {ListenScope::loopback, ListenScope::allInterfaces}) {
        auto second = TCPListener::make(queue, scope, (*first)->port());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().posixCode, EADDRINUSE);
    }
}

// Out of descriptors, accepting waits and retries; the next accepted connection reports ready.
TEST(TCPListener, DescriptorExhaustionWaitsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime opens files of its own while reporting and checking types; with no
    // descriptor left it misreports, so the limit is only tested in the plain build.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
    // The short retry delay keeps the wait for recovery brief.
    ListenerFixture fixture(ListenScope::loopback, 0.02);
    ASSERT_TRUE(fixture.listener);
    // Connected before accepting starts: the handshake completes in the backlog.
    auto client = RawSocket::connect("127.0.0.1", fixture.listener->port());
    // The client has to exist before the limit is lowered, because its socket needs a descriptor
    // from the same process.
    ASSERT_TRUE(client);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor number: a limit there leaves accept none.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If the probe got 9, numbers 0 to 8 are
    // taken and a limit of 9 leaves none free. Only the soft limit changes, so it can be raised
    // again without privileges.
    tight.rlim_cur = rlim_t(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    fixture.listener->start();
    const bool waited = fixture.states.waitFor(2);
    // Restored before the result is asserted: a failing ASSERT returns at once and would leave the
    // following tests without descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(waited);
    // Entry 0 is the state reported on starting; entry 1 comes from the failed accept.
    EXPECT_EQ(fixture.states.items()[1], TCPListener::State::waiting);

    ASSERT_TRUE(fixture.connections.waitFor(1));
    ASSERT_TRUE(fixture.states.waitFor(3));
    EXPECT_EQ(fixture.states.items()[2], TCPListener::State::ready);
}

TEST(UDPReceiveSocket, ReceivesDatagramsWithTheirSender) {
    IOQueue queue("lumetra.test.osc");
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        RemoteEndpoint sender;
    };
    for (const auto scope : {ListenScope::loopback, ListenScope::allInterfaces}) {
        auto socket = UDPReceiveSocket::make(queue, scope, 0);
        ASSERT_TRUE(socket) << socket.error().description;
        Inbox<Datagram> received;
        (*socket)->start(
            [&](std::span<const std::uint8_t> bytes, const RemoteEndpoint& sender) {
                // The span only refers to the bytes, so they are copied into the inbox for the
                // test thread to read later.
                received.push({{bytes.begin(), bytes.end()}, sender});
            },
            [](const NetError&) {});
        // With all interfaces open, the datagram comes from another loopback address than it is
        // sent to, so a mix-up of sender and destination would show.
        const std::string from = scope == ListenScope::loopback ? "127.0.0.1" : "127.0.0.3";
        ASSERT_TRUE(testing::sendDatagram("127.0.0.1", (*socket)->port(), {1, 2, 3}, from));
        ASSERT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.items()[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(received.items()[0].sender.host, from);
        (*socket)->cancel();
        // The receive handler refers to the inbox of this round, so the queue must be empty before
        // the loop body ends and destroys it.
        queue.drain();
    }
}

// No address reuse: a second socket on the port is refused instead of sharing its datagrams.
TEST(UDPReceiveSocket, PortInUseIsAnError) {
    IOQueue queue("lumetra.test.osc");
    auto first = UDPReceiveSocket::make(queue, ListenScope::loopback, 0);
    ASSERT_TRUE(first);
    auto second = UDPReceiveSocket::make(queue, ListenScope::loopback, (*first)->port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().posixCode, EADDRINUSE);
}

}  // namespace
}  // namespace lumetra
