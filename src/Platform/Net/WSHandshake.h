#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace lumetra {

namespace WSHandshake {

// The Sec-WebSocket-Accept value for a client's key: Base64 of the SHA-1 of the key and the
// protocol's fixed GUID.
std::string acceptValue(std::string_view key);

// The 101 response, with no subprotocol or extension.
std::string switchingProtocolsResponse(std::string_view key);

// The client's side: the upgrade request for a path (origin-form) with a random 16-byte key in
// Base64, asking for the subprotocol (none when empty).
// An Origin header when origin is not empty.
std::string clientRequest(std::string_view host, std::string_view path, std::string_view key,
                          std::string_view subprotocol, std::string_view origin = {});
// A fresh Base64 key of 16 random bytes.
std::string randomClientKey();
// Checks the server's response head (through the blank line): status 101, Upgrade websocket,
// Connection upgrade, the accept value of the key, and the subprotocol asked for. The error
// says which failed, with the status line for a refusal.
std::expected<void, std::string> checkServerResponse(std::string_view head, std::string_view key,
                                                     std::string_view subprotocol);

}  // namespace WSHandshake

}  // namespace lumetra
