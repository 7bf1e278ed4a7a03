/*
 * Writes and checks the HTTP exchange that opens a WebSocket, for both ends. A client makes a
 * random key, sends it in its request and passes the same key and subprotocol to the check of the
 * response; a server turns the key it received into the accept value of its 101 response. Both
 * ends derive that value with the same function. Nothing is remembered here, so the caller must
 * keep the key until the response is checked.
 */
#include "Platform/Net/WSHandshake.h"

#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Text/Base64.h"

#include <algorithm>
#include <cctype>

namespace lumetra::WSHandshake {

// The key is hashed as the Base64 text that was sent, not decoded to its 16 bytes first.
std::string acceptValue(std::string_view key) {
    const auto digest = sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return base64Encode(digest);
}

std::string switchingProtocolsResponse(std::string_view key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptValue(key) + "\r\n\r\n";
}

std::string clientRequest(std::string_view host, std::string_view path, std::string_view key,
                          std::string_view subprotocol, std::string_view origin) {
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " +
                          std::string(key) + "\r\nSec-WebSocket-Version: 13\r\n";
    if (!subprotocol.empty()) {
        request += "Sec-WebSocket-Protocol: " + std::string(subprotocol) + "\r\n";
    }
    if (!origin.empty()) {
        request += "Origin: " + std::string(origin) + "\r\n";
    }
    // Each header line brings its own line end, so this adds the blank line that ends the head,
    // whichever optional headers were written.
    return request + "\r\n";
}

std::string randomClientKey() {
    return base64Encode(secureRandomBytes(16));
}

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for the negative values that a
    // plain char may give for bytes from 0x80 up.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value holds the token, ignoring case.
bool listHolds(std::string_view value, std::string_view token) {
    const std::string wanted = lowered(token);
    // Whole items are compared: "keep-alive, Upgrade" holds "upgrade" on the second round, while
    // "upgrade-x" would not match. Without a comma, substr takes all that is left.
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (lowered(trimmed(value.substr(0, comma))) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::expected<void, std::string> checkServerResponse(std::string_view head, std::string_view key,
                                                     std::string_view subprotocol) {
    const auto lineEnd = head.find("\r\n");
    const std::string_view status = head.substr(0, lineEnd);
    // The reason phrase after the code is not looked at. A head without a line end counts as a
    // status line alone.
    if (!status.starts_with("HTTP/1.1 101")) {
        return std::unexpected("upgrade refused: " + std::string(status));
    }
    // An absent header leaves its string empty, which fails the upgrade, connection and accept
    // checks below.
    std::string upgrade, connection, accept, protocol;
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        const auto colon = line.find(':');
        // Also passes over the blank line at the end of the head.
        if (colon == std::string_view::npos)
            continue;
        // Header names ignore case, so the name is lowered; the value keeps its case, because the
        // accept value is Base64 and must match exactly.
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string value(trimmed(line.substr(colon + 1)));
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-protocol")
            protocol = value;
    }
    if (lowered(upgrade) != "websocket" || !listHolds(connection, "upgrade")) {
        return std::unexpected(std::string("upgrade headers missing"));
    }
    // A match shows that the answer was computed from this request's key.
    if (accept != acceptValue(key)) {
        return std::unexpected(std::string("wrong Sec-WebSocket-Accept"));
    }
    // Works both ways: a subprotocol asked for must be echoed exactly, and when none was asked
    // for, a response naming one is refused.
    if (protocol != subprotocol) {
        return std::unexpected("subprotocol \"" + std::string(subprotocol) + "\" not accepted");
    }
    return {};
}

}  // namespace lumetra::WSHandshake
