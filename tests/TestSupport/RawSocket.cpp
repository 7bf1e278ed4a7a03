/*
 * Opens TCP connections and sends single UDP datagrams with plain POSIX calls. Both go through
 * openBound, which parses the target, makes the socket and binds the source address if one is
 * given. A connected descriptor then belongs to a RawSocket, which closes it when destroyed, while
 * sendDatagram closes its own before it returns. Reads wait in poll before they call recv, and the
 * two reads that collect text work against one deadline for the whole call.
 */
#include "TestSupport/RawSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace lumetra::testing {

namespace {

// Fills a socket address for an IPv4 or IPv6 text; the length is 0 when the text is neither.
socklen_t makeAddress(const std::string& host, std::uint16_t port, sockaddr_storage& storage) {
    // inet_pton writes only the address, so the other fields, such as the IPv6 scope id, must
    // already be zero.
    std::memset(&storage, 0, sizeof storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    // Only numeric text parses: "localhost" fails both attempts and gives length 0.
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// Returns a descriptor the caller must close, or -1 with nothing left open. The target's address
// comes back in to and toLength for the later connect or sendto.
int openBound(const std::string& host, int type, const std::string& bindHost, sockaddr_storage& to,
              socklen_t& toLength, std::uint16_t port) {
    toLength = makeAddress(host, port, to);
    if (toLength == 0) {
        return -1;
    }
    const int fd = ::socket(to.ss_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (!bindHost.empty()) {
        sockaddr_storage from;
        // Port 0 lets the system pick a free source port. The source must be of the target's
        // address family, or bind fails.
        const socklen_t fromLength = makeAddress(bindHost, 0, from);
        if (fromLength == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// True also on a hang-up or socket error, where the recv that follows returns at once. Seconds are
// cut to whole milliseconds, so 0.25 waits 250 ms and 0.0009 does not wait.
bool readable(int fd, double seconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, int(seconds * 1000)) > 0;
}

}  // namespace

std::optional<RawSocket> RawSocket::connect(const std::string& host, std::uint16_t port,
                                            const std::string& bindHost) {
    sockaddr_storage to;
    socklen_t length = 0;
    const int fd = openBound(host, SOCK_STREAM, bindHost, to, length, port);
    if (fd < 0) {
        return std::nullopt;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RawSocket(fd);
}

RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(other.fd_), timedOut_(other.timedOut_) {
    // The moved-from socket holds -1, so its destructor does not close the descriptor now owned
    // here.
    other.fd_ = -1;
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    // Without this check a self-move would close the live connection.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        timedOut_ = other.timedOut_;
        other.fd_ = -1;
    }
    return *this;
}

RawSocket::~RawSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RawSocket::sendAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // send may take only part: of 10 bytes with 4 accepted, the next turn sends the other 6.
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that ends
        // the process.
        const ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    return true;
}

std::vector<std::uint8_t> RawSocket::receiveSome(std::size_t maximum, double seconds) {
    timedOut_ = false;
    if (!readable(fd_, seconds)) {
        timedOut_ = true;
        return {};
    }
    std::vector<std::uint8_t> bytes(maximum);
    const ssize_t count = ::recv(fd_, bytes.data(), maximum, 0);
    // End of stream and a receive error both give an empty result with timedOut_ still false.
    bytes.resize(count > 0 ? std::size_t(count) : 0);
    return bytes;
}

std::string RawSocket::receiveUntilClosed(double seconds, bool* closed) {
    std::string text;
    // Fixed once, so a peer that trickles data cannot stretch the wait: if bytes arrive after 3 of
    // 5 seconds, the next poll gets at most 2.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(fd_, left)) {
            if (closed) {
                *closed = false;
            }
            return text;
        }
        char chunk[65536];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) {
            if (closed) {
                *closed = true;
            }
            return text;
        }
        text.append(chunk, std::size_t(count));
    }
}

std::string RawSocket::receiveExactly(std::size_t count, double seconds) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (text.size() < count) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(fd_, left)) {
            break;
        }
        char chunk[65536];
        // Asks for no more than is missing, so later bytes stay in the socket. For 100000 bytes
        // the first read takes up to 65536; if it gets them all, the next asks for 34464.
        const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - text.size()), 0);
        if (got <= 0) {
            break;
        }
        text.append(chunk, std::size_t(got));
    }
    return text;
}

// The peer sees end of stream, while this side can still receive its answer.
void RawSocket::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

bool sendDatagram(const std::string& host, std::uint16_t port,
                  const std::vector<std::uint8_t>& bytes, const std::string& bindHost) {
    sockaddr_storage to;
    socklen_t length = 0;
    const int fd = openBound(host, SOCK_DGRAM, bindHost, to, length, port);
    if (fd < 0) {
        return false;
    }
    const ssize_t sent =
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), length);
    ::close(fd);
    // True means the system took the whole datagram, not that it arrived.
    return sent == ssize_t(bytes.size());
}

}  // namespace lumetra::testing
