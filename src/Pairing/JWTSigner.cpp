/*
 * Checks an HS256 token against an API key and secret and hands back the claims the caller needs.
 * verify splits the text at its dots, decodes the three segments, settles the header, compares the
 * signature and only then judges the issuer, the required claims and the dates. The first check
 * that fails decides the VerifyError, so changing the order changes which error a caller sees. The
 * functions keep no state between calls, and the current time comes in as an argument.
 */
#include "Pairing/JWTSigner.h"

#include "Platform/Crypto/ConstantTimeEquals.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Text/Base64.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace lumetra::JWTSigner {

namespace {
std::optional<nlohmann::json> parseObject(const std::vector<std::uint8_t>& bytes) {
    // Parsing without exceptions gives a discarded value for broken text, so a bad token ends as
    // an empty result.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// A view, not a copy: the text has to outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

std::string_view description(VerifyError error) {
    switch (error) {
        case VerifyError::malformed:
            return "malformed token";
        case VerifyError::badSignature:
            return "bad signature";
        case VerifyError::wrongIssuer:
            return "wrong issuer";
        case VerifyError::expired:
            return "token expired";
        case VerifyError::notYetValid:
            return "token not yet valid";
        case VerifyError::missingClaim:
            return "missing claim";
    }
    return "invalid token";
}

std::optional<std::vector<std::uint8_t>> decodeSegment(std::string_view segment) {
    // One spelling per value: the URL alphabet without padding, and the bits past the last
    // byte zero. Re-encoding gives back exactly the canonical text.
    auto bytes = base64URLDecode(segment);
    // "QQ" stands for the single byte 0x41. "QR" differs just in the unused low bits, and encoding
    // that byte gives "QQ" again, so "QR" is refused.
    if (!bytes || base64URLEncode(*bytes) != segment)
        return std::nullopt;
    return bytes;
}

double unixSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::expected<VerifiedClaims, VerifyError> verify(std::string_view token, std::string_view apiKey,
                                                  std::string_view apiSecret,
                                                  std::chrono::system_clock::time_point now,
                                                  double leeway) {
    // There must be exactly two dots: in "a.b.c" they are at 1 and 3, so the payload starts at 2
    // and is 3 - 1 - 1 = 1 character long.
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos)
        return std::unexpected(VerifyError::malformed);
    const auto secondDot = token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos ||
        token.find('.', secondDot + 1) != std::string_view::npos)
        return std::unexpected(VerifyError::malformed);
    const auto headerPart = token.substr(0, firstDot);
    const auto payloadPart = token.substr(firstDot + 1, secondDot - firstDot - 1);
    const auto signaturePart = token.substr(secondDot + 1);

    const auto headerBytes = decodeSegment(headerPart);
    if (!headerBytes)
        return std::unexpected(VerifyError::malformed);
    const auto payloadBytes = decodeSegment(payloadPart);
    if (!payloadBytes)
        return std::unexpected(VerifyError::malformed);
    const auto signature = decodeSegment(signaturePart);
    if (!signature)
        return std::unexpected(VerifyError::malformed);

    const auto header = parseObject(*headerBytes);
    if (!header)
        return std::unexpected(VerifyError::malformed);
    // The algorithm is fixed here and not chosen by the token, so one that names "none" is
    // malformed.
    const auto alg = header->find("alg");
    if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256")
        return std::unexpected(VerifyError::malformed);
    const auto payload = parseObject(*payloadBytes);
    if (!payload)
        return std::unexpected(VerifyError::malformed);

    // The signature covers the header and payload text as received, with the dot between them;
    // text rebuilt from the parsed JSON could differ in spacing or key order.
    const auto signingInput = token.substr(0, secondDot);
    const auto expected = hmacSHA256(bytesOf(apiSecret), bytesOf(signingInput));
    if (!constantTimeEquals(std::span<const std::uint8_t>(expected), *signature))
        return std::unexpected(VerifyError::badSignature);

    const auto iss = payload->find("iss");
    if (iss == payload->end() || !iss->is_string() || iss->get<std::string>() != apiKey)
        return std::unexpected(VerifyError::wrongIssuer);
    // A required claim of the wrong type counts as missing.
    const auto exp = payload->find("exp");
    if (exp == payload->end() || !exp->is_number())
        return std::unexpected(VerifyError::missingClaim);
    const auto sub = payload->find("sub");
    if (sub == payload->end() || !sub->is_string() || sub->get<std::string>().empty())
        return std::unexpected(VerifyError::missingClaim);
    const auto video = payload->find("video");
    if (video == payload->end() || !video->is_object())
        return std::unexpected(VerifyError::missingClaim);
    const auto room = video->find("room");
    if (room == video->end() || !room->is_string() || room->get<std::string>().empty())
        return std::unexpected(VerifyError::missingClaim);

    // An absent gen reads as 0, while 1.5 or "3" is malformed.
    std::int64_t generation = 0;
    if (const auto gen = payload->find("gen"); gen != payload->end()) {
        if (!gen->is_number_integer())
            return std::unexpected(VerifyError::malformed);
        generation = gen->get<std::int64_t>();
    }

    const double t = unixSeconds(now);
    const double expSeconds = exp->get<double>();
    // No leeway applies here: with now at 1000, an exp of 1000 has already expired.
    if (!(expSeconds > t))
        return std::unexpected(VerifyError::expired);
    const auto nbf = payload->find("nbf");
    // With now at 1000 and a leeway of 10, an nbf of 1010 passes and 1011 does not.
    if (nbf != payload->end() && nbf->is_number() && nbf->get<double>() > t + leeway)
        return std::unexpected(VerifyError::notYetValid);

    // A date past what the clock holds (year 2262) reads as its last.
    using Clock = std::chrono::system_clock;
    const double latest =
        double(std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count());
    // Converting a double too large for the clock's integer ticks is undefined, so the bound is
    // tested before the cast.
    const auto expiresAt = expSeconds >= latest
                               ? Clock::time_point::max()
                               : Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(expSeconds)));
    return VerifiedClaims{sub->get<std::string>(), room->get<std::string>(), expiresAt, generation};
}

}  // namespace lumetra::JWTSigner
