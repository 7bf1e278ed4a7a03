#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace lumetra {

namespace PairingRenewal {
// A granted renewal.
struct Renewed {
    std::string identity;
    std::string token;
    std::int64_t expiresAt = 0;
    // Upper-case hex without colons; absent while no certificate is known.
    std::optional<std::string> fp;
    // Lower-case hex; absent while no certificate is known.
    std::optional<std::string> spki;

    bool operator==(const Renewed&) const = default;
};
// A renewal, or why it was refused (for the log and the 401's "reason").
using Result = std::expected<Renewed, std::string>;
}  // namespace PairingRenewal

namespace PairingExchange {
// The renewal answer's JSON: compact, keys in the order identity, token, expiresAt, fp, spki,
// the last two left out when absent.
struct RenewalPayload {
    PairingRenewal::Renewed renewed;
    std::string encoded() const;
};
}  // namespace PairingExchange

}  // namespace lumetra
