/*
 * Holds a random secret, checks candidates against it, and after an ordinary rotation accepts the
 * previous secret for gracePeriod more. lock_ guards the current value, the previous one and the
 * rotation time; the clock, the random source and the comparisons run outside it, on local copies.
 */
#include "Pairing/WebJoinSecret.h"

#include "Platform/Crypto/ConstantTimeEquals.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Text/Base64.h"
#include "Platform/Text/ISO8601.h"

#include <chrono>
#include <utility>
#include <vector>

namespace lumetra {

WebJoinSecret::WebJoinSecret(std::optional<std::string> initialValue, WallClock now,
                             RandomSource random)
    : now_(std::move(now)), random_(std::move(random)) {
    // A given value is taken as it is, without drawing random bytes.
    if (initialValue) {
        value_ = std::move(*initialValue);
        return;
    }
    auto token = randomToken(secretByteCount, random_);
    if (token) {
        value_ = std::move(*token);
    } else {
        logFailureOnce(token.error());
    }
}

std::string WebJoinSecret::value() const {
    std::lock_guard guard(lock_);
    return value_;
}

bool WebJoinSecret::matches(const std::optional<std::string>& candidate) const {
    // Refused before any comparison, so an empty candidate cannot match an empty stored value.
    if (!candidate || candidate->empty()) {
        return false;
    }
    const auto now = now_();
    std::string current;
    std::optional<std::string> previous;
    std::optional<WallClockTime> rotatedAt;
    {
        std::lock_guard guard(lock_);
        current = value_;
        previous = previous_;
        rotatedAt = rotatedAt_;
    }
    const bool matchesCurrent = lumetra::constantTimeEquals(current, *candidate);
    if (previous && rotatedAt) {
        const bool matchesPrevious = lumetra::constantTimeEquals(*previous, *candidate);
        const double age = std::chrono::duration<double>(now - *rotatedAt).count();
        // Both ends of the period count. A negative age, as after the clock was set back, refuses
        // the previous secret.
        return matchesCurrent || (matchesPrevious && age >= 0 && age <= gracePeriod);
    }
    return matchesCurrent;
}

std::string WebJoinSecret::rotate(bool revoking) {
    auto token = randomToken(secretByteCount, random_);
    const auto at = now_();
    // On failure nothing changes, with revoking too, and the caller gets the secret still in
    // force.
    if (!token) {
        logFailureOnce(token.error());
        return value();
    }
    std::lock_guard guard(lock_);
    if (revoking) {
        previous_.reset();
        rotatedAt_.reset();
    } else {
        // Only one earlier secret is kept: after A, B, C in quick succession, A no longer matches.
        // It has to be saved before value_ is overwritten.
        previous_ = value_;
        rotatedAt_ = at;
    }
    value_ = *token;
    return value_;
}

std::expected<std::string, SecureRandomError> WebJoinSecret::randomToken(
    std::size_t byteCount, const RandomSource& random) {
    std::vector<std::uint8_t> bytes(byteCount);
    if (auto filled = random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    return base64URLEncode(bytes);
}

void WebJoinSecret::logFailureOnce(const SecureRandomError& error) {
    // exchange returns the old flag, so only the first failure logs, even with several threads.
    if (!loggedFailure_.exchange(true)) {
        Log::webcam.error("[WebCamera] join secret kept: secure random source failed: {}",
                          error.description());
    }
}

}  // namespace lumetra
