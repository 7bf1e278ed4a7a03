#pragma once

#include <string>
#include <string_view>

namespace lumetra {

namespace WSHandshake {

// The Sec-WebSocket-Accept value for a client's key: Base64 of the SHA-1 of the key and the
// protocol's fixed GUID.
std::string acceptValue(std::string_view key);

// The 101 response, with no subprotocol or extension.
std::string switchingProtocolsResponse(std::string_view key);

}  // namespace WSHandshake

}  // namespace lumetra
