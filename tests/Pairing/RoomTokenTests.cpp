/*
 * Covers the room token from signing to renewal: the verifier's errors, the grants written for
 * each role, agreement with PyJWT, and the parsing and answering of a renewal request. Most
 * verifier tests start from goodClaims, change one thing, sign the result with craft and pass it
 * to check, which fixes the credentials, a leeway of 10 seconds and, by default, the time. Because
 * craft signs whatever text it is given, a faulty header or payload still carries a matching
 * signature and reaches the later checks.
 */
#include "Pairing/JWTSigner.h"
#include "Pairing/PairingRenewal.h"
#include "Pairing/PairingRequestParser.h"
#include "Pairing/RoomAccessToken.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Text/Base64.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace lumetra {
namespace {

using Clock = std::chrono::system_clock;
using JWTSigner::VerifyError;

// A fixed present, so the edges around "exp" and "nbf" can be hit exactly whenever the tests run.
constexpr double kNow = 1'800'000'000.0;
const ServerCredentials kCredentials{"APIkey123", "secret-of-the-install"};

// Keeps fractions of a second down to the clock's tick. Going through whole seconds would turn
// 0.999 into 0 and spoil the expiry edges below.
Clock::time_point at(double seconds) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// A view without ownership: the text must outlive the span, so it suits an argument used within
// the same expression.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string segment(std::string_view text) {
    return base64URLEncode(bytesOf(text));
}

// A token of arbitrary header and payload text, signed with the secret.
std::string craft(const std::string& header, const std::string& payload,
                  const std::string& secret = kCredentials.apiSecret) {
    // The signature covers the encoded segments and the dot between them, not the JSON text
    // itself.
    const std::string input = segment(header) + "." + segment(payload);
    return input + "." + base64URLEncode(hmacSHA256(bytesOf(secret), bytesOf(input)));
}

// Valid at kNow: it expires 60 seconds later and became valid 5 seconds earlier.
nlohmann::json goodClaims() {
    return {{"iss", kCredentials.apiKey},
            {"sub", "camera-3"},
            {"exp", kNow + 60},
            {"nbf", kNow - 5},
            {"video", {{"room", "lumetra-room"}, {"roomJoin", true}}}};
}

std::string claimsToken(const nlohmann::json& claims) {
    return craft(R"({"alg":"HS256","typ":"JWT"})", claims.dump());
}

std::expected<JWTSigner::VerifiedClaims, VerifyError> check(const std::string& token,
                                                            double now = kNow) {
    return JWTSigner::verify(token, kCredentials.apiKey, kCredentials.apiSecret, at(now), 10);
}

TEST(JWTSignerVerify, AcceptsAGoodTokenWithItsThreeClaims) {
    const auto claims = check(claimsToken(goodClaims()));
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->identity, "camera-3");
    EXPECT_EQ(claims->room, "lumetra-room");
    EXPECT_DOUBLE_EQ(JWTSigner::unixSeconds(claims->expiresAt), kNow + 60);
}

TEST(JWTSignerVerify, RefusesEachFaultWithItsError) {
    const std::string good = claimsToken(goodClaims());
    // A null value removes the claim altogether, so passing nullptr stands for "missing" and
    // anything else replaces it.
    const auto with = [](const char* key, nlohmann::json value) {
        auto claims = goodClaims();
        if (value.is_null())
            claims.erase(key);
        else
            claims[key] = value;
        return claimsToken(claims);
    };
    const auto dot1 = good.find('.');
    const auto dot2 = good.rfind('.');
    struct Case {
        const char* name;
        std::string token;
        VerifyError error;
    };
    // The errors also fix the order of the checks. Form and encoding come before the signature,
    // then issuer, claims and time. Cutting 3 characters from the signature leaves 40, which
    // decode to 30 bytes and fail as a bad signature. Cutting 2 leaves 41, and since one character
    // over a multiple of four cannot be decoded, that is malformed.
    const std::vector<Case> cases = {
        {"two parts", good.substr(0, dot2), VerifyError::malformed},
        {"four parts", good + ".x", VerifyError::malformed},
        {"header remainder 1", "A" + good.substr(dot1), VerifyError::malformed},
        {"payload not base64", good.substr(0, dot1) + ".*a*." + good.substr(dot2 + 1),
         VerifyError::malformed},
        {"alg none", craft(R"({"alg":"none"})", goodClaims().dump()), VerifyError::malformed},
        {"alg HS384", craft(R"({"alg":"HS384"})", goodClaims().dump()), VerifyError::malformed},
        {"alg missing", craft(R"({"typ":"JWT"})", goodClaims().dump()), VerifyError::malformed},
        {"header an array", craft(R"(["HS256"])", goodClaims().dump()), VerifyError::malformed},
        {"payload not JSON", craft(R"({"alg":"HS256"})", "nope"), VerifyError::malformed},
        {"empty signature", good.substr(0, dot2 + 1), VerifyError::badSignature},
        {"other secret", craft(R"({"alg":"HS256"})", goodClaims().dump(), "other"),
         VerifyError::badSignature},
        {"signature cut short", good.substr(0, good.size() - 3), VerifyError::badSignature},
        {"signature remainder 1", good.substr(0, good.size() - 2), VerifyError::malformed},
        {"iss missing", with("iss", nullptr), VerifyError::wrongIssuer},
        {"iss other", with("iss", "someone"), VerifyError::wrongIssuer},
        {"iss number", with("iss", 5), VerifyError::wrongIssuer},
        {"exp string", with("exp", "1900000000"), VerifyError::missingClaim},
        {"exp missing", with("exp", nullptr), VerifyError::missingClaim},
        {"sub empty", with("sub", ""), VerifyError::missingClaim},
        {"video not object", with("video", "lumetra-room"), VerifyError::missingClaim},
        {"room empty", with("video", {{"room", ""}}), VerifyError::missingClaim},
        {"expired and no sub",
         [&] {
             // Two faults at once: the missing "sub" must be reported although the token is also
             // 100 seconds past its end.
             auto c = goodClaims();
             c.erase("sub");
             c["exp"] = kNow - 100;
             return claimsToken(c);
         }(),
         VerifyError::missingClaim},
        {"exp equals now", with("exp", kNow), VerifyError::expired},
        {"nbf beyond leeway", with("nbf", kNow + 10.5), VerifyError::notYetValid},
    };
    for (const auto& c : cases) {
        const auto result = check(c.token);
        // Has to stop the test, since reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(JWTSignerVerify, TimeEdgesAndIgnoredClaims) {
    auto claims = goodClaims();
    claims["exp"] = kNow + 1;
    // Exactly the leeway ahead, which is still accepted; the table above refuses 10.5.
    claims["nbf"] = kNow + 10;
    EXPECT_TRUE(check(claimsToken(claims)).has_value());
    // An "nbf" that is not a number is passed over, whereas an "exp" of the wrong type is an
    // error.
    claims["nbf"] = "tomorrow";
    EXPECT_TRUE(check(claimsToken(claims)).has_value());
    // Fractions of a second count: renewable only strictly before "exp".
    claims["exp"] = kNow + 1;
    EXPECT_TRUE(check(claimsToken(claims), kNow + 0.999).has_value());
    // Refused 1 ms after "exp" although the leeway is 10 seconds: the leeway helps "nbf" and does
    // not extend a token's life.
    EXPECT_FALSE(check(claimsToken(claims), kNow + 1.001).has_value());
}

TEST(JWTSignerVerify, SegmentsHaveOneSpellingOnly) {
    const std::vector<std::string> canonical = {"", "Zg", "Zm8", "Zm9v", "-_-_", "_w", "AAAA"};
    for (const auto& text : canonical) {
        // For canonical text the strict decoder must agree with the general one, the empty segment
        // included.
        EXPECT_EQ(JWTSigner::decodeSegment(text), base64URLDecode(text)) << text;
    }
    // Padding, bits past the last byte that are not zero, a lone character, other alphabets.
    for (const char* other : {"Zg==", "Zg=", "Zm8=", "Zh", "Zm9", "A", "Zm9vY", "Zm.v", "+/+/"}) {
        // "Zg" and "Zh" share their first 8 bits, the letter f. "Zh" also sets one of the four
        // spare bits, so accepting it would give the same byte two spellings.
        EXPECT_FALSE(JWTSigner::decodeSegment(other).has_value()) << other;
    }
    const auto token = claimsToken(goodClaims());
    ASSERT_TRUE(check(token).has_value());
    const auto signature = token.substr(token.rfind('.') + 1);
    ASSERT_EQ(signature.size(), 43u);  // 32 bytes: two bits past the last byte
    EXPECT_EQ(check(token + "=").error(), VerifyError::malformed);
    // The same signature bytes spelled with the spare bits set.
    std::string respelled = token;
    // A reference into respelled, so the assignment below changes the token in place.
    char& last = respelled.back();
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The last character carries four signature bits and two spare ones, which are zero in
    // canonical text. Setting both always gives another character: "8" at index 60 becomes "_" at
    // 63.
    last = alphabet[alphabet.find(last) | 3];
    ASSERT_NE(respelled, token);
    // The signature bytes are unchanged, so a lenient decoder would let this through; it has to
    // fail on its spelling and not on the signature.
    EXPECT_EQ(check(respelled).error(), VerifyError::malformed);
}

// Reads the middle segment without checking the signature. The token must have both dots and a
// decodable payload, as the result is dereferenced unchecked.
nlohmann::json payloadOf(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    const auto bytes = JWTSigner::decodeSegment(token.substr(first + 1, second - first - 1));
    return nlohmann::json::parse(bytes->begin(), bytes->end());
}

TEST(RoomAccessToken, GrantSetsAreWrittenAsTheFormatSays) {
    const std::int64_t iat = 1'800'000'000;
    struct Case {
        const char* name;
        RoomAccessToken::Grants grants;
        std::int64_t lifetime;
        nlohmann::json video;
    };
    // The expected objects are complete: a grant that a role does not set has to be absent, not
    // written as false. Thus "canUpdateOwnMetadata" appears for the guest and "roomAdmin" for the
    // admin.
    const std::vector<Case> cases = {
        {"receiver",
         RoomAccessToken::receiverGrants("lumetra-room"),
         604800,
         {{"canPublish", false},
          {"canPublishData", true},
          {"canSubscribe", true},
          {"room", "lumetra-room"},
          {"roomJoin", true}}},
        {"phone",
         RoomAccessToken::phoneGrants("lumetra-room"),
         604800,
         {{"canPublish", true},
          {"canPublishData", true},
          {"canSubscribe", false},
          {"room", "lumetra-room"},
          {"roomJoin", true}}},
        {"guest",
         RoomAccessToken::guestGrants("lumetra-room"),
         900,
         {{"canPublish", true},
          {"canPublishData", true},
          {"canSubscribe", false},
          {"canUpdateOwnMetadata", true},
          {"room", "lumetra-room"},
          {"roomJoin", true}}},
        {"admin",
         RoomAccessToken::adminGrants("r2"),
         60,
         {{"canPublish", false},
          {"canPublishData", true},
          {"canSubscribe", false},
          {"room", "r2"},
          {"roomAdmin", true},
          {"roomJoin", true}}},
    };
    for (const auto& c : cases) {
        const auto token =
            RoomAccessToken::sign(kCredentials, {"camera-9", iat, c.lifetime, c.grants});
        const auto header = JWTSigner::decodeSegment(token.substr(0, token.find('.')));
        // Compared as text, so spacing and key order count as well as the values.
        EXPECT_EQ(std::string(header->begin(), header->end()), R"({"alg":"HS256","typ":"JWT"})");
        const auto payload = payloadOf(token);
        EXPECT_EQ(payload["video"], c.video) << c.name;
        EXPECT_EQ(payload["iat"], iat);
        EXPECT_EQ(payload["exp"], iat + c.lifetime);
        // Validity starts 5 seconds before issue, which leaves room for a receiver whose clock
        // runs slightly behind.
        EXPECT_EQ(payload["nbf"], iat - 5);
        EXPECT_EQ(payload["iss"], kCredentials.apiKey);
        // Compact with sorted keys: the payload text is exactly what a sorted dump gives.
        EXPECT_EQ(segment(payload.dump()),
                  token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
        // Verified at the moment of issue, when "nbf" has passed and even the 60-second admin
        // token is still valid.
        const auto verified = RoomAccessToken::verify(token, kCredentials, at(double(iat)), 10);
        ASSERT_TRUE(verified.has_value()) << c.name;
        EXPECT_EQ(verified->canPublish, c.grants.canPublish);
        EXPECT_EQ(verified->canSubscribe, c.grants.canSubscribe);
        // Signing tells an unset grant from false, but reading does not: both come back as false.
        EXPECT_EQ(verified->canUpdateOwnMetadata, c.grants.canUpdateOwnMetadata.value_or(false));
        EXPECT_EQ(verified->roomAdmin, c.grants.roomAdmin.value_or(false));
    }
}

TEST(RoomAccessToken, AdminTokenLastsSixtySecondsFromTruncatedNow) {
    // 0.9 seconds into the second. Rounding would move "iat" to the next one, and with it the end
    // and start that are counted from it.
    const auto token = RoomAccessToken::adminToken(kCredentials, "lumetra-room", at(kNow + 0.9));
    const auto payload = payloadOf(token);
    EXPECT_EQ(payload["iat"], std::int64_t(kNow));
    EXPECT_EQ(payload["exp"], std::int64_t(kNow) + 60);
    EXPECT_EQ(payload["nbf"], std::int64_t(kNow) - 5);
    EXPECT_EQ(payload["sub"], "lumetra-room-admin");
}

TEST(RoomAccessToken, AbsentOrNonBooleanGrantsReadAsFalse) {
    auto claims = goodClaims();
    // The string "true" and the number 1 are not booleans and "canPublishData" is absent. All
    // three read as false, while verification itself succeeds: a wrongly typed grant gives no
    // right but does not make the token invalid.
    claims["video"] = {{"room", "lumetra-room"}, {"roomJoin", "true"}, {"canPublish", 1}};
    const auto verified = RoomAccessToken::verify(claimsToken(claims), kCredentials, at(kNow), 10);
    ASSERT_TRUE(verified.has_value());
    EXPECT_FALSE(verified->roomJoin);
    EXPECT_FALSE(verified->canPublish);
    EXPECT_FALSE(verified->canPublishData);
}

// Debian's interpreter (another python3 may come first on the PATH).
std::string runPython(const testing::TempDir& dir, const std::string& script) {
    const auto path = dir / "peer.py";
    // The temporary stream closes at the end of the statement, so the interpreter finds the
    // complete script.
    std::ofstream(path) << script;
    // Error output is merged in, so a Python traceback shows up in the message of the failing
    // assertion.
    const std::string command = "/usr/bin/python3 " + path.string() + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    ::pclose(pipe);
    return output;
}

TEST(RoomAccessTokenInterop, PyJWTAndOurSignerAgreeBothWays) {
    testing::TempDir dir;
    // PyJWT checks times against the machine's clock, so this test needs the real time and not
    // kNow.
    const std::int64_t iat = RoomAccessToken::issuedAtOf(Clock::now());
    const auto ours = RoomAccessToken::sign(
        kCredentials, {"camera-4", iat, 900, RoomAccessToken::guestGrants("lumetra-room")});
    // Key, secret and token are pasted between Python quotes, which works as long as they hold no
    // quote or backslash.
    const std::string script = R"(
import jwt, time
secret = ")" + kCredentials.apiSecret +
                               R"("
claims = jwt.decode(")" + ours +
                               R"(", secret, algorithms=["HS256"], issuer=")" +
                               kCredentials.apiKey + R"(", leeway=10)
print("ours", claims["sub"], claims["video"]["room"], claims["video"]["canUpdateOwnMetadata"])
now = int(time.time())
print("theirs", jwt.encode({"iss": ")" +
                               kCredentials.apiKey + R"(", "sub": "camera-7",
    "exp": now + 300, "nbf": now - 1, "video": {"room": "lumetra-room", "roomJoin": True}},
    secret, algorithm="HS256"))
print("wrong", jwt.encode({"iss": "x", "sub": "camera-7", "exp": now + 300,
    "video": {"room": "lumetra-room"}}, "other", algorithm="HS256"))
)";
    const auto output = runPython(dir, script);
    // Printed after jwt.decode has accepted our token. Had it raised, the script would have ended
    // there and the two tokens read below would not exist.
    ASSERT_NE(output.find("ours camera-4 lumetra-room True"), std::string::npos) << output;
    // Returns the rest of the line that follows the label and its space.
    const auto tokenAfter = [&](const std::string& label) {
        const auto start = output.find(label + " ") + label.size() + 1;
        return output.substr(start, output.find('\n', start) - start);
    };
    const auto theirs = JWTSigner::verify(tokenAfter("theirs"), kCredentials.apiKey,
                                          kCredentials.apiSecret, Clock::now(), 10);
    ASSERT_TRUE(theirs.has_value()) << output;
    EXPECT_EQ(theirs->identity, "camera-7");
    const auto wrong = JWTSigner::verify(tokenAfter("wrong"), kCredentials.apiKey,
                                         kCredentials.apiSecret, Clock::now(), 10);
    ASSERT_FALSE(wrong.has_value());
    // This token has a foreign issuer as well as a foreign secret; the signature error shows that
    // no claim is judged before the signature holds.
    EXPECT_EQ(wrong.error(), VerifyError::badSignature);
}

TEST(PairingRequestParser, RenewalBearerCases) {
    struct Case {
        const char* head;
        std::optional<std::string> bearer;
    };
    // Three outcomes: nullopt when the request is not a renewal, an empty string when it is one
    // without a usable bearer, and otherwise the token. The method is case-sensitive and the path
    // exact apart from a query, while header name and scheme ignore case and extra spaces are
    // trimmed. A Basic header does not end the search, so a Bearer header after it is found.
    const std::vector<Case> cases = {
        {"POST /renew HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n", "abc"},
        {"POST /renew?x=1 HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n", "abc"},
        {"post /renew HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n", std::nullopt},
        {"POST /renew/ HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n", std::nullopt},
        {"GET /renew HTTP/1.1\r\n\r\n", std::nullopt},
        {"POST\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {"POST /renew HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"POST /renew HTTP/1.1\r\nAuthorization: Basic Zm9v\r\n\r\n", ""},
        {"POST /renew HTTP/1.1\r\nAuthorization: Bearer\r\n\r\n", ""},
        {"POST /renew HTTP/1.1\r\nAuthorization: Bearer   \r\n\r\n", ""},
        {"POST  /renew  HTTP/1.1\r\nAUTHORIZATION:    bEaReR    tok.en.sig   \r\n\r\n",
         "tok.en.sig"},
        {"POST /renew HTTP/1.1\r\nAuthorization: Basic x\r\nAuthorization: Bearer second\r\n\r\n",
         "second"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PairingRequestParser::renewalBearer(c.head), c.bearer) << c.head;
    }
}

TEST(PairingRequestParser, RejoinFlagCases) {
    struct Case {
        const char* head;
        bool rejoin;
    };
    // Once trimmed, the value must be exactly "1"; "01" and "true" do not count. The first such
    // header decides, so 0 followed by 1 gives false. A line without a colon is passed over, and a
    // header standing where the request line belongs is not read as one.
    const std::vector<Case> cases = {
        {"POST /renew HTTP/1.1\r\nX-Lumetra-Rejoin: 1\r\n\r\n", true},
        {"POST /renew HTTP/1.1\r\nx-lumetra-REJOIN:   1  \r\n\r\n", true},
        {"POST /renew HTTP/1.1\r\nX-Lumetra-Rejoin: true\r\n\r\n", false},
        {"POST /renew HTTP/1.1\r\nX-Lumetra-Rejoin: 01\r\n\r\n", false},
        {"POST /renew HTTP/1.1\r\nX-Lumetra-Rejoin: 0\r\nX-Lumetra-Rejoin: 1\r\n\r\n", false},
        {"POST /renew HTTP/1.1\r\nnoise\r\nX-Lumetra-Rejoin: 1\r\n\r\n", true},
        {"X-Lumetra-Rejoin: 1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PairingRequestParser::isRejoinRenewal(c.head), c.rejoin) << c.head;
    }
}

TEST(PairingExchange, RenewalPayloadKeepsItsKeyOrderAndLeavesOutUnknownPins) {
    PairingRenewal::Renewed renewed{"camera-3", "t.o.k", 1800604800, std::nullopt, std::nullopt};
    // Compared as text because the key order is part of the format; sorting the keys would put
    // "expiresAt" first. The two unset pins are left out entirely, not written as null.
    EXPECT_EQ(PairingExchange::RenewalPayload{renewed}.encoded(),
              R"({"identity":"camera-3","token":"t.o.k","expiresAt":1800604800})");
    // Once set, the pins follow the other keys, so the beginning of the text stays the same.
    renewed.fp = "AB";
    renewed.spki = "cd";
    EXPECT_EQ(
        PairingExchange::RenewalPayload{renewed}.encoded(),
        R"({"identity":"camera-3","token":"t.o.k","expiresAt":1800604800,"fp":"AB","spki":"cd"})");
}

}  // namespace
}  // namespace lumetra
