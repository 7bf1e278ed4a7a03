/*
 * Binds a socket to port 0 on the loopback address, so that the kernel picks a free port, and
 * reads its choice back with getsockname.
 */
#include "TestSupport/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace lumetra::testing {

std::uint16_t freeLoopbackPort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return 0;
    }
    ::close(fd);
    // The kernel reports the port in network byte order.
    return ntohs(address.sin_port);
}

}  // namespace lumetra::testing
