// A bearer token from the LAN through the room token decoder, once as it came and, when the
// input is a header and claims on two lines, once encoded and signed with the room's secret so
// that they are read: verification never crashes, the signed form never fails on its signature,
// and a verified token names its identity and room and expires after now.
#include "Pairing/JWTSigner.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Text/Base64.h"

#include "fuzz/support/FuzzRequire.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace lumetra;

const ServerCredentials credentials{"APIfuzzkey", "fuzz-secret-of-the-room"};
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void check(std::string_view token, bool signedHere) {
    const auto verified = RoomAccessToken::verify(token, credentials, now, 5);
    if (!verified) {
        fuzz::require(!signedHere || verified.error() != JWTSigner::VerifyError::badSignature);
        fuzz::require(!JWTSigner::description(verified.error()).empty());
        return;
    }
    fuzz::require(!verified->claims.identity.empty() && !verified->claims.room.empty());
    fuzz::require(verified->claims.expiresAt > now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, false);

    // "header\nclaims" of the input, encoded and given the signature the room's secret makes.
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) {
        return 0;
    }
    const std::string signingInput = base64URLEncode(bytesOf(text.substr(0, newline))) + "." +
                                     base64URLEncode(bytesOf(text.substr(newline + 1)));
    const auto mac = hmacSHA256(bytesOf(credentials.apiSecret), bytesOf(signingInput));
    check(signingInput + "." + base64URLEncode(mac), true);
    return 0;
}
