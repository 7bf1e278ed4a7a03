/*
 * Signs room tokens and reads them back. Signing joins the base64url forms of header and payload
 * with a dot and appends an HMAC-SHA256 over that text; the grant functions supply the "video"
 * part of the payload. Verification hands the token to JWTSigner first and, only once that
 * succeeds, decodes the payload segment again to read the grant flags. The functions keep no state
 * between calls.
 */
#include "Pairing/RoomAccessToken.h"

#include "Platform/Crypto/Digest.h"
#include "Platform/Text/Base64.h"

#include <nlohmann/json.hpp>

namespace lumetra::RoomAccessToken {

namespace {
// The span only refers to text, whose storage must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// find() on a JSON value that is not an object returns end(), so a "video" of another type reads
// as false for every flag instead of throwing.
bool flag(const nlohmann::json& video, const char* name) {
    const auto it = video.find(name);
    return it != video.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

std::string sign(const ServerCredentials& credentials, const Claims& claims) {
    // nlohmann's object keeps its keys sorted, and dump() writes compact JSON.
    nlohmann::json video = {{"room", claims.grants.room},
                            {"roomJoin", claims.grants.roomJoin},
                            {"canPublish", claims.grants.canPublish},
                            {"canSubscribe", claims.grants.canSubscribe},
                            {"canPublishData", claims.grants.canPublishData}};
    // An optional grant set to false is still written as false; only an unset one leaves no key.
    if (claims.grants.canUpdateOwnMetadata)
        video["canUpdateOwnMetadata"] = *claims.grants.canUpdateOwnMetadata;
    if (claims.grants.roomAdmin)
        video["roomAdmin"] = *claims.grants.roomAdmin;
    // With issuedAt 1000 and lifetime 60, exp is 1060 and nbf is 995. The early nbf lets a
    // verifier whose clock runs up to five seconds behind accept a fresh token.
    nlohmann::json payload = {{"exp", claims.issuedAt + claims.lifetime},
                              {"iat", claims.issuedAt},
                              {"iss", credentials.apiKey},
                              {"nbf", claims.issuedAt - 5},
                              {"sub", claims.identity},
                              {"video", video}};
    if (claims.generation)
        payload["gen"] = *claims.generation;
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const std::string headerText = header.dump();
    const std::string payloadText = payload.dump();
    // The signature has to cover exactly the text that is sent, so this string is built once,
    // signed, and reused as the first two segments of the token.
    std::string signingInput =
        base64URLEncode(bytesOf(headerText)) + "." + base64URLEncode(bytesOf(payloadText));
    const auto signature = hmacSHA256(bytesOf(credentials.apiSecret), bytesOf(signingInput));
    return signingInput + "." + base64URLEncode(signature);
}

// Fields not named keep the defaults of Grants, so roomJoin and canPublishData are true here and
// in the sets below.
Grants receiverGrants(std::string room) {
    return Grants{.room = std::move(room), .canPublish = false, .canSubscribe = true};
}
Grants phoneGrants(std::string room) {
    return Grants{.room = std::move(room), .canPublish = true, .canSubscribe = false};
}
Grants guestGrants(std::string room) {
    Grants grants = phoneGrants(std::move(room));
    grants.canUpdateOwnMetadata = true;
    return grants;
}
Grants adminGrants(std::string room) {
    Grants grants{.room = std::move(room), .canPublish = false, .canSubscribe = false};
    grants.roomAdmin = true;
    return grants;
}

std::int64_t issuedAtOf(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string adminToken(const ServerCredentials& credentials, std::string_view room,
                       std::chrono::system_clock::time_point now) {
    // The token expires adminLifetime after now, so a caller that holds on to one longer has to
    // make another.
    return sign(credentials, Claims{std::string(adminIdentity), issuedAtOf(now), adminLifetime,
                                    adminGrants(std::string(room))});
}

std::expected<Verified, JWTSigner::VerifyError> verify(std::string_view token,
                                                       const ServerCredentials& credentials,
                                                       std::chrono::system_clock::time_point now,
                                                       double leeway) {
    auto claims = JWTSigner::verify(token, credentials.apiKey, credentials.apiSecret, now, leeway);
    if (!claims)
        return std::unexpected(claims.error());
    Verified verified{std::move(*claims)};
    // The signature held, so the payload segment is known to decode to an object with "video".
    const auto first = token.find('.');
    // For "aa.bbb.cc" first is 2 and second is 6, so substr(3, 3) yields "bbb".
    const auto second = token.find('.', first + 1);
    const auto bytes = JWTSigner::decodeSegment(token.substr(first + 1, second - first - 1));
    if (!bytes)
        return std::unexpected(JWTSigner::VerifyError::malformed);
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is_object()
    // then rejects.
    const auto payload = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!payload.is_object() || !payload.contains("video"))
        return std::unexpected(JWTSigner::VerifyError::missingClaim);
    const auto& video = payload["video"];
    // The flags are reported, not enforced: this function refuses no token because a grant is
    // false, so callers must check the flag they need.
    verified.roomJoin = flag(video, "roomJoin");
    verified.canPublish = flag(video, "canPublish");
    verified.canSubscribe = flag(video, "canSubscribe");
    verified.canPublishData = flag(video, "canPublishData");
    verified.canUpdateOwnMetadata = flag(video, "canUpdateOwnMetadata");
    verified.roomAdmin = flag(video, "roomAdmin");
    return verified;
}

}  // namespace lumetra::RoomAccessToken
