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

    bool operator==(const VerifiedClaims&) const = default;
};

enum class VerifyError { malformed, badSignature, wrongIssuer, expired, notYetValid, missingClaim };

std::string_view description(VerifyError error);

// The first failing check decides: shape, header, signature (compared in constant time),
// issuer, presence of exp, sub and video.room, then expiry (no leeway) and not-before (with it).
std::expected<VerifiedClaims, VerifyError> verify(std::string_view token, std::string_view apiKey,
                                                  std::string_view apiSecret,
                                                  std::chrono::system_clock::time_point now,
                                                  double leeway);

// A segment's base64url: "-" and "_" mapped to "+" and "/", "=" appended to a multiple of 4,
// then standard Base64. An empty segment is no bytes.
std::optional<std::vector<std::uint8_t>> decodeSegment(std::string_view segment);

// Seconds since 1970 of a date, fractions kept.
double unixSeconds(std::chrono::system_clock::time_point time);

}  // namespace JWTSigner

}  // namespace lumetra
