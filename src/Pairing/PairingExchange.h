#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra::PairingExchange {

// The "/pair" answer's JSON: compact, keys in the order host, ip, port, room, identity, token,
// wsUrl, fp, spki; spki left out when absent.
struct Payload {
    std::string host;
    std::string ip;
    std::uint16_t port = 0;
    std::string room;
    std::string identity;
    std::string token;
    std::string wsUrl;
    std::string fp;
    std::optional<std::string> spki;

    bool operator==(const Payload&) const = default;
    std::string encoded() const;
};

struct Outcome {
    enum class Kind { paired, invalid, alreadyUsed };
    Kind kind = Kind::invalid;
    std::optional<Payload> payload;

    static Outcome paired(Payload payload) { return {Kind::paired, std::move(payload)}; }
    static Outcome invalid() { return {Kind::invalid, std::nullopt}; }
    static Outcome alreadyUsed() { return {Kind::alreadyUsed, std::nullopt}; }
    bool operator==(const Outcome&) const = default;
};

}  // namespace lumetra::PairingExchange
