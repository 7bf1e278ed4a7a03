#include "Control/Transports/ListenerFailure.h"

#include <cerrno>

namespace lumetra::ListenerFailure {

std::string describe(const NetError& error) {
    switch (error.posixCode) {
        case EACCES:
            return "permission denied";
        case EADDRINUSE:
            return "address in use";
        case EADDRNOTAVAIL:
            return "address not available";
        default:
            return error.description;
    }
}

}  // namespace lumetra::ListenerFailure
