/*
 * Builds the readable text of an error from its kind and the payload that belongs to that kind.
 */
#include "UVC/UVCError.h"

#include <cstdio>

namespace lumetra {

std::string UVCError::description() const {
    switch (kind) {
        case Kind::unsupportedControl:
            return "control '" + std::string(cliName(control)) +
                   "' is not supported by this camera";
        case Kind::shortResponse:
            return "short UVC response (expected " + std::to_string(expected) + " bytes, got " +
                   std::to_string(received) + ")";
        case Kind::deviceNotFound: {
            // The longest text is 36 characters and a terminator, so 40 bytes hold it.
            char text[40];
            std::snprintf(text, sizeof text, "no UVC camera at location 0x%08x", locationID);
            return text;
        }
        case Kind::transport:
            return message;
        case Kind::exclusiveAccess:
            return "camera is exclusively held by another process";
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return message;
}

}  // namespace lumetra
