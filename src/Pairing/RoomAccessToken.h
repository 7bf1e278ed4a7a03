#pragma once

#include "MediaServer/ServerCredentials.h"
#include "Pairing/JWTSigner.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The one signer of room tokens: the HS256 format (compact JSON, sorted keys, base64url without
// padding), the grant sets the application issues, and the reading of a verified token's grants.
// Pure; any thread.
namespace RoomAccessToken {

inline constexpr std::string_view defaultRoom = "lumetra-room";
inline constexpr std::string_view receiverIdentity = "mac-receiver";
inline constexpr std::string_view adminIdentity = "lumetra-room-admin";
inline constexpr std::int64_t pairedLifetime = 604800;
inline constexpr std::int64_t guestLifetime = 900;
inline constexpr std::int64_t adminLifetime = 60;

// The "video" claim. The two optional grants are written only when set; a grant that a token
// lacks reads as false.
struct Grants {
    std::string room;
    bool roomJoin = true;
    bool canPublish = false;
    bool canSubscribe = false;
    bool canPublishData = true;
    std::optional<bool> canUpdateOwnMetadata;
    std::optional<bool> roomAdmin;

    bool operator==(const Grants&) const = default;
};

struct Claims {
    std::string identity;
    std::int64_t issuedAt = 0;
    std::int64_t lifetime = 0;
    Grants grants;
    // A phone's token generation ("gen"): a renewal retires the tokens of older generations.
    std::optional<std::int64_t> generation;
};

// Signs: "iat" as given, "exp" = iat + lifetime, "nbf" = iat − 5, "gen" only when set.
std::string sign(const ServerCredentials& credentials, const Claims& claims);

// The grant sets.
Grants receiverGrants(std::string room);
Grants phoneGrants(std::string room);
Grants guestGrants(std::string room);
Grants adminGrants(std::string room);

// Whole seconds since 1970, truncated.
std::int64_t issuedAtOf(std::chrono::system_clock::time_point now);

// The room service's 60 s administration token for the room.
std::string adminToken(const ServerCredentials& credentials, std::string_view room,
                       std::chrono::system_clock::time_point now);

struct Verified {
    JWTSigner::VerifiedClaims claims;
    // Every flag false when absent or not a Boolean.
    bool roomJoin = false;
    bool canPublish = false;
    bool canSubscribe = false;
    bool canPublishData = false;
    bool canUpdateOwnMetadata = false;
    bool roomAdmin = false;
};

// JWTSigner.verify, then the grants of the "video" claim.
std::expected<Verified, JWTSigner::VerifyError> verify(std::string_view token,
                                                       const ServerCredentials& credentials,
                                                       std::chrono::system_clock::time_point now,
                                                       double leeway);

}  // namespace RoomAccessToken

}  // namespace lumetra
