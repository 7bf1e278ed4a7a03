#include "Platform/Net/WSHandshake.h"

#include "Platform/Text/Base64.h"
#include "Platform/Crypto/Digest.h"

namespace lumetra::WSHandshake {

std::string acceptValue(std::string_view key) {
    const auto digest = sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return base64Encode(digest);
}

std::string switchingProtocolsResponse(std::string_view key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptValue(key) + "\r\n\r\n";
}

}  // namespace lumetra::WSHandshake
