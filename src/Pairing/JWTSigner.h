#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// HS256 room tokens: verification of the three claims the application relies on. Pure; any
// thread. Signing lives in RoomAccessToken.
namespace JWTSigner {

struct VerifiedClaims {
    std::string identity;
    std::string room;
    std::chrono::system_clock::time_point expiresAt;
    // The "gen" claim of a phone's token; 0 for a token without one.
    std::int64_t generation = 0;

    bool operator==(const VerifiedClaims&) const = default;
};

enum class VerifyError { malformed, badSignature, wrongIssuer, expired, notYetValid, missingClaim };

std::string_view description(VerifyError error);

// The first failing check decides: shape, header, signature (compared in constant time),
// issuer, presence of exp, sub and video.room, then expiry (no leeway) and not-before (with it).
// A "gen" that is not a whole number is malformed.
std::expected<VerifiedClaims, VerifyError> verify(std::string_view token, std::string_view apiKey,
                                                  std::string_view apiSecret,
                                                  std::chrono::system_clock::time_point now,
                                                  double leeway);

// A segment's base64url in its one canonical form: no padding, no other alphabet, and the bits
// past the last byte zero; anything else is none. An empty segment is no bytes.
std::optional<std::vector<std::uint8_t>> decodeSegment(std::string_view segment);

// Seconds since 1970 of a date, fractions kept.
double unixSeconds(std::chrono::system_clock::time_point time);

}  // namespace JWTSigner

}  // namespace lumetra
