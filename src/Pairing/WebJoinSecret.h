#pragma once

#include "Platform/Crypto/ConstantTimeEquals.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/ISO8601.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// The rotating secret of the web join link. After a rotation the previous value still matches
// for 120 s, unless the rotation revoked it. Thread safe: the fields sit under the lock; the
// clock is read outside it.
class WebJoinSecret {
public:
    using RandomSource =
        std::function<std::expected<void, SecureRandomError>(std::span<std::uint8_t>)>;

    static constexpr double gracePeriod = 120;
    static constexpr std::size_t secretByteCount = 16;

    // Without an initial value a new random one; should the secure source fail, the value
    // stays empty, which nothing matches.
    explicit WebJoinSecret(std::optional<std::string> initialValue = std::nullopt,
                           WallClock now = systemWallClock(),
                           RandomSource random = &fillSecureRandom);

    std::string value() const;
    // Constant time against the current value, and the previous one within its grace period.
    bool matches(const std::optional<std::string>& candidate) const;
    // The new value. Should the secure source fail, the current value stays (and the old one
    // keeps whatever grace it had); the failure is logged once.
    std::string rotate(bool revoking);

    // byteCount bytes from the secure source in base64url without padding. There is no weaker
    // fallback: a failing source is an error.
    static std::expected<std::string, SecureRandomError> randomToken(
        std::size_t byteCount, const RandomSource& random = &fillSecureRandom);

    // The platform's comparison, under the name the pairing code and token checks use.
    static bool constantTimeEquals(std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b) {
        return lumetra::constantTimeEquals(a, b);
    }

private:
    void logFailureOnce(const SecureRandomError& error);

    mutable std::mutex lock_;
    std::string value_;
    std::optional<std::string> previous_;
    std::optional<WallClockTime> rotatedAt_;
    WallClock now_;
    RandomSource random_;
    std::atomic<bool> loggedFailure_{false};
};

}  // namespace lumetra
