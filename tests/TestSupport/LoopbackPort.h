#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace lumetra::testing {

// A free port on the loopback interface (SOCK_STREAM or SOCK_DGRAM), bound and released at once;
// 0 when none could be had.
std::uint16_t freeLoopbackPort(int type = SOCK_STREAM);

}  // namespace lumetra::testing
