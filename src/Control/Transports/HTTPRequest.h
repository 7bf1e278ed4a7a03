#pragma once

#include "Control/HTTPOriginPolicy.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// One parsed request of the control server. A value; pure.
struct HTTPRequest {
    // The request line's first token, upper-cased.
    std::string method;
    // The second token exactly as sent: path and query, not decoded.
    std::string target;
    // Names lower-cased (not trimmed: "host :" is not "host"), values trimmed of spaces and
    // tabs; the last of a repeated name wins.
    HTTPOriginPolicy::Headers headers;
    std::optional<std::vector<std::uint8_t>> body;

    // Empty when the block has no request line of three tokens or a line is not UTF-8.
    static std::optional<HTTPRequest> parse(std::span<const std::uint8_t> headerData,
                                            std::optional<std::vector<std::uint8_t>> body);

    // Upgrade "websocket" and a Connection header that mentions "upgrade", in any case.
    bool isWebSocketUpgrade() const;
    // The header's value, or none.
    const std::string* header(std::string_view name) const;
};

}  // namespace lumetra
