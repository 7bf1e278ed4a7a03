#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// Recognises a token renewal in a raw request head (which still ends with its empty line). Pure.
namespace PairingRequestParser {

// None: not a renewal ("POST /renew", a query allowed). Empty: a renewal without a usable bearer
// token. Otherwise the bearer token.
std::optional<std::string> renewalBearer(std::string_view head);
// The first "X-Lumetra-Rejoin" line decides: exactly "1" once trimmed.
bool isRejoinRenewal(std::string_view head);

}  // namespace PairingRequestParser

// The bytes of a request head until the server has its end.
struct PairingRequestAccumulator {
    static constexpr std::array<std::uint8_t, 4> terminator{'\r', '\n', '\r', '\n'};
    std::vector<std::uint8_t> buffer;
};

}  // namespace lumetra
