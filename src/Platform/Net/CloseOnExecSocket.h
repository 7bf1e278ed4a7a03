#pragma once

// Sockets opened with close-on-exec set. Asio opens and accepts without it, so a program this
// process starts (through a launcher that does not close what it inherits) would keep our
// listeners open, and bound, for as long as it lives. For the sources of this folder only.

#include <asio/error_code.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumetra::CloseOnExecSocket {

// Opens socket (closed) for the protocol.
template <typename Socket, typename Protocol>
asio::error_code open(Socket& socket, const Protocol& protocol) {
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        return {errno, asio::system_category()};
    }
    asio::error_code error;
    socket.assign(protocol, fd, error);
    if (error) {
        ::close(fd);
    }
    return error;
}

// One connection from a non-blocking listening descriptor, close-on-exec and non-blocking; the
// descriptor, or -1 with errno set (EAGAIN when none is waiting).
inline int accept(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Makes every socket the curl handle opens close-on-exec.
void applyTo(void* curlHandle);

}  // namespace lumetra::CloseOnExecSocket
