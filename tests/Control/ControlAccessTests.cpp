/*
 * Checks who may use the control interface, from the stored settings down to a single request. The
 * store reads the scope from the defaults and the token from its own file and returns both as a
 * ControlAccessPolicy. HTTPOriginPolicy applies such a policy to the peer address and the request
 * headers, and the policy itself judges the bearer token. A relaunch is imitated by building
 * another store over the same folder and defaults. The random source can be replaced to force
 * failures, and the log and health reports are inspected afterwards.
 */
#include "Control/ControlAccessStore.h"
#include "Control/HTTPOriginPolicy.h"

#include "Platform/Crypto/ConstantTimeEquals.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace lumetra {
namespace {

using Scope = ControlAccessScope;

// Reads in binary so the text matches the bytes on disk. A file that cannot be opened gives an
// empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the nine permission bits and drops the file type, so the result compares directly with
// 0600. If stat fails, the test is marked failed and the zeroed struct gives 0.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Puts the defaults file and the data folder side by side in one temporary folder. Each test gets
// a fresh fixture, so nothing stored carries over from one test to another.
class ControlAccessStoreTest : public ::testing::Test {
protected:
    std::filesystem::path dataFolder() const { return dir.path() / "data"; }
    std::filesystem::path tokenFile() const { return dataFolder() / "control-access-token.json"; }

    // Each call acts as one launch: a new store over the same defaults and data folder, with a
    // clock fixed at the default time. It hands over the health object held at that moment, so a
    // test that swaps it must do so before calling.
    std::unique_ptr<ControlAccessStore> makeStore(
        ControlAccessStore::RandomSource random = fillSecureRandom) {
        std::filesystem::create_directories(dataFolder());
        return std::make_unique<ControlAccessStore>(
            *defaults, dataFolder(), std::move(random), [] { return WallClockTime{}; }, health);
    }

    // The defaults file as written, and everything the log saw.
    std::string defaultsFileText() {
        // Flushed first, because the file is read directly and would otherwise miss changes still
        // held in memory.
        defaults->flush();
        return fileText(dir.path() / "defaults.json");
    }

    // Declared first, so it is destroyed last, after the defaults object whose file lies inside
    // it.
    testing::TempDir dir;
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(dir.path() / "defaults.json");
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    testing::LogCapture log;
};

TEST_F(ControlAccessStoreTest, ScopeFallsBackToLocalhostOnlyAndReportsWhatItCannotRead) {
    struct Case {
        std::optional<std::string> stored;
        Scope scope;
        std::optional<std::string> issueDetail;
    };
    // Matching is case-sensitive, so "LAN" is not "lan". A value that is present but unknown falls
    // back to the narrower scope and is reported, while an absent one gives the same scope with no
    // issue. An empty string counts as present.
    const std::vector<Case> cases{
        {std::nullopt, Scope::localhostOnly, std::nullopt},
        {"localhostOnly", Scope::localhostOnly, std::nullopt},
        {"lan", Scope::lan, std::nullopt},
        {"LAN", Scope::localhostOnly, "unrecognised access scope 'LAN'; localhost-only used"},
        {"", Scope::localhostOnly, "unrecognised access scope ''; localhost-only used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // A new health object per case keeps the issues of earlier rows out of the count below.
        health = PersistenceHealth::create(queue);
        if (c.stored) {
            defaults->setString("lumetra.control.access.scope", *c.stored);
        } else {
            // Removing the key differs from storing an empty string, which would raise an issue.
            defaults->remove("lumetra.control.access.scope");
        }
        log.clear();
        const auto policy = makeStore()->load();
        EXPECT_EQ(policy.scope, c.scope);
        const auto issues = health->allIssues();
        if (!c.issueDetail) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].store, "lumetra.control.access.scope");
        EXPECT_EQ(issues[0].kind, PersistenceHealth::Issue::Kind::corrupt);
        EXPECT_EQ(issues[0].detail, *c.issueDetail);
        EXPECT_EQ(issues[0].quarantinedAs, std::nullopt);
        EXPECT_EQ(log.count(LogCategory::storage,
                            "[Persistence] lumetra.control.access.scope: unrecognised scope '" +
                                *c.stored + "'; using localhostOnly"),
                  1u);
        // Left as it was stored.
        EXPECT_EQ(defaults->string("lumetra.control.access.scope"), c.stored);
    }
}

TEST_F(ControlAccessStoreTest, TokenLivesInAnOwnerOnlyFileAndSurvivesRelaunch) {
    const auto first = makeStore()->load();
    ASSERT_EQ(first.authToken.size(), 32u);
    // The alphabet of URL-safe Base64, which needs no escaping in a header or address.
    EXPECT_TRUE(std::all_of(first.authToken.begin(), first.authToken.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    }));
    EXPECT_EQ(modeOf(tokenFile()), 0600u);
    EXPECT_NE(fileText(tokenFile()).find(first.authToken), std::string::npos);
    // The token must stay out of the defaults both as a key and anywhere in the written file.
    EXPECT_FALSE(defaults->contains("lumetra.control.access.token"));
    EXPECT_EQ(defaultsFileText().find(first.authToken), std::string::npos);

    const auto relaunched = makeStore()->load();
    EXPECT_EQ(relaunched.authToken, first.authToken);

    // A stored empty token is no token: a new one is made and written back.
    std::ofstream(tokenFile()) << R"({"schemaVersion":1,"token":""})";
    const auto replaced = makeStore()->load();
    EXPECT_EQ(replaced.authToken.size(), 32u);
    EXPECT_NE(replaced.authToken, first.authToken);
    // Another launch gives the same token, which proves the replacement was written and not just
    // returned.
    EXPECT_EQ(makeStore()->load().authToken, replaced.authToken);

    auto store = makeStore();
    store->load();
    // Renewal comes after a load and returns the new policy; the launch below shows that the file
    // was replaced too.
    const auto renewed = store->renewToken();
    ASSERT_TRUE(renewed.has_value());
    EXPECT_NE(renewed->authToken, first.authToken);
    EXPECT_EQ(makeStore()->load().authToken, renewed->authToken);

    // The log covers every launch above, and neither the first nor the renewed token may appear in
    // any message.
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(first.authToken), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find(renewed->authToken), std::string::npos) << entry.message;
    }
}

TEST_F(ControlAccessStoreTest, ATokenInTheDefaultsFileMovesOutOnce) {
    const std::string legacy = "legacy-token-legacy-token-legacy";
    defaults->setString("lumetra.control.access.token", legacy);
    // This load takes the token from the defaults, stores it in the token file and removes the old
    // key.
    EXPECT_EQ(makeStore()->load().authToken, legacy);
    EXPECT_FALSE(defaults->contains("lumetra.control.access.token"));
    EXPECT_EQ(defaultsFileText().find(legacy), std::string::npos);
    // The key is gone by now, so this launch can find the token only in its file.
    EXPECT_EQ(makeStore()->load().authToken, legacy);

    // An empty legacy value is no token: a new one is made.
    defaults->setString("lumetra.control.access.token", "");
    // With the token file left in place, its token could be returned and the empty legacy value
    // would not be put to the test.
    std::filesystem::remove(tokenFile());
    const auto fresh = makeStore()->load();
    EXPECT_EQ(fresh.authToken.size(), 32u);
}

TEST_F(ControlAccessStoreTest, AnUnreadableTokenFileIsKeptAsideAndReplaced) {
    std::filesystem::create_directories(dataFolder());
    {
        // The text breaks off inside the token string, so it is not valid JSON. The enclosing
        // block closes the stream, which puts the content on disk before the store reads it.
        std::ofstream out(tokenFile());
        out << R"({"schemaVersion":1,"token":"half-written-secr)";
    }
    ::chmod(tokenFile().c_str(), 0600);
    const auto policy = makeStore()->load();
    EXPECT_EQ(policy.authToken.size(), 32u);
    const auto issues = health->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, PersistenceHealth::Issue::Kind::corrupt);
    ASSERT_TRUE(issues[0].quarantinedAs.has_value());
    // The file set aside may still contain part of a token, so it has to stay readable by its
    // owner only.
    EXPECT_EQ(modeOf(dataFolder() / *issues[0].quarantinedAs), 0600u);
    // The replacement sits in the normal place again, so the next launch reads it without making
    // another.
    EXPECT_EQ(makeStore()->load().authToken, policy.authToken);
}

TEST_F(ControlAccessStoreTest, AFailingGeneratorStoresNothingAndLeavesTheTokenEmpty) {
    // Reports an error without filling any bytes, so no token can be built from the buffer.
    const auto failing = [](std::span<std::uint8_t>) -> std::expected<void, SecureRandomError> {
        return std::unexpected(SecureRandomError{42});
    };
    const auto policy = makeStore(failing)->load();
    EXPECT_EQ(policy.authToken, "");
    EXPECT_FALSE(std::filesystem::exists(tokenFile()));
    EXPECT_FALSE(defaults->contains("lumetra.control.access.token"));
    EXPECT_EQ(log.count(LogCategory::control, "access token could not be made"), 1u);
    // With an empty token the expected header would be just "Bearer ", so an empty token must be
    // refused before comparing.
    EXPECT_FALSE(policy.bearerMatches("Bearer "));
    EXPECT_FALSE(policy.isAuthorized(std::nullopt) && policy.scope == Scope::lan);

    // The next launch tries again; a failed renewal changes nothing.
    auto store = makeStore();
    const auto next = store->load();
    EXPECT_EQ(next.authToken.size(), 32u);
    // This load succeeds although the generator fails, because the token is already on file and no
    // random bytes are needed. Only the renewal needs them, and its failure must leave the file as
    // it was.
    auto failingStore = makeStore(failing);
    failingStore->load();
    EXPECT_FALSE(failingStore->renewToken().has_value());
    EXPECT_EQ(makeStore()->load().authToken, next.authToken);
}

TEST(ControlAccessToken, IsTwentyFourRandomBytesInURLSafeBase64) {
    const auto counting =
        [](std::span<std::uint8_t> bytes) -> std::expected<void, SecureRandomError> {
        // The first three bytes, FB FC FD, split into the six-bit values 62, 63, 51 and 61, so the
        // token begins with "-_z9". From the sixth byte on the cast wraps round to 00.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] =
                static_cast<std::uint8_t>(0xFB + i);  // yields "+" and "/" in standard Base64
        }
        return {};
    };
    const auto token = ControlAccessStore::generateToken(counting);
    ASSERT_TRUE(token.has_value());
    // Base64 turns 3 bytes into 4 characters, so 24 bytes make 32 with no padding left over.
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_of("+/="), std::string::npos);
    EXPECT_NE(token->find_first_of("-_"), std::string::npos);
    // A single random token often holds neither special character, so many are made to give a
    // wrong alphabet a real chance to show.
    for (int i = 0; i < 50; ++i) {
        const auto random = ControlAccessStore::generateToken();
        ASSERT_TRUE(random.has_value());
        EXPECT_EQ(random->size(), 32u);
        EXPECT_EQ(random->find_first_of("+/="), std::string::npos);
    }
}

TEST(ConstantTimeEquals, SameLengthAndSameBytesOnly) {
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("Bearer abc", "Bearer abc"));
    EXPECT_FALSE(constantTimeEquals("Bearer abc", "Bearer abd"));
    EXPECT_FALSE(constantTimeEquals("Bearer ab", "Bearer abc"));
    EXPECT_FALSE(constantTimeEquals("Bearer abc", "Bearer ab"));
    // The view is two bytes long and ends in a zero byte. A comparison that stopped at the zero
    // would call the two equal.
    EXPECT_FALSE(constantTimeEquals(std::string_view("a\0", 2), "a"));
    EXPECT_FALSE(constantTimeEquals("", "x"));
}

// Gives the raw bytes of an address in network order, 4 for IPv4 and 16 for IPv6. IPv4 is tried
// first and fails on IPv6 text; text that is neither marks the test as failed.
std::vector<std::uint8_t> address(const char* text) {
    std::vector<std::uint8_t> bytes(16);
    if (::inet_pton(AF_INET, text, bytes.data()) == 1) {
        bytes.resize(4);
    } else {
        EXPECT_EQ(::inet_pton(AF_INET6, text, bytes.data()), 1) << text;
    }
    return bytes;
}

TEST(HTTPOriginPolicy, LoopbackPeersOnlyInTheLocalScope) {
    const ControlAccessPolicy local{Scope::localhostOnly, "t"};
    const ControlAccessPolicy lan{Scope::lan, "t"};
    // The whole IPv4 range starting with 127 is loopback, also when mapped into IPv6 behind ffff.
    // The same address without the ffff mark is not, nor are the unspecified addresses.
    const std::vector<std::pair<const char*, bool>> cases{
        {"127.0.0.1", true},        {"127.255.3.4", true},  {"::1", true},
        {"::ffff:127.0.0.9", true}, {"128.0.0.1", false},   {"192.168.1.20", false},
        {"10.0.0.1", false},        {"::", false},          {"::2", false},
        {"::ffff:10.0.0.1", false}, {"::127.0.0.1", false}, {"fe80::1", false},
        {"0.0.0.0", false},
    };
    for (const auto& [text, loopback] : cases) {
        const auto bytes = address(text);
        EXPECT_EQ(HTTPOriginPolicy::isLoopbackPeer(bytes), loopback) << text;
        EXPECT_EQ(HTTPOriginPolicy::admitsPeer(local, bytes), loopback) << text;
        // The network scope lets every one of these peers connect and leaves the decision to the
        // bearer token.
        EXPECT_TRUE(HTTPOriginPolicy::admitsPeer(lan, bytes)) << text;
    }
    // Three bytes are no address of either family, so the leading 127 must not be enough.
    EXPECT_FALSE(HTTPOriginPolicy::isLoopbackPeer(std::vector<std::uint8_t>{127, 0, 0}));
}

TEST(HTTPOriginPolicy, HostHeadersNamingThisMachine) {
    // Letter case and outer spaces are ignored, and a port is optional and may even be empty after
    // the colon. IPv6 needs its brackets.
    for (const char* host : {"127.0.0.1", "127.0.0.1:57823", "LOCALHOST", "localhost:", "[::1]",
                             "[::1]:57823", " localhost:80 "}) {
        EXPECT_TRUE(HTTPOriginPolicy::isLoopbackHost(host)) << host;
    }
    // The name has to match as a whole: a test on the prefix would accept a foreign domain that
    // merely starts with "localhost". Unlike the peer check, other addresses in the 127 range are
    // refused here.
    for (const char* host : {"", "::1", "127.0.0.2", "localhost:80a", "[::1]x", "[::1", "a:b:c",
                             "192.168.1.2:57823", "localhost.evil.example", "lumetra.local"}) {
        EXPECT_FALSE(HTTPOriginPolicy::isLoopbackHost(host)) << host;
    }
}

TEST(HTTPOriginPolicy, BrowserPagesNeedTheTokenAndForeignHostsAreRefused) {
    using HTTPOriginPolicy::Headers;
    using HTTPOriginPolicy::Verdict;
    const std::string token = "abcdefghijklmnopqrstuvwxyz012345";
    const ControlAccessPolicy local{Scope::localhostOnly, token};
    // Its token is empty, so a bare "Bearer " would match if the texts were simply compared.
    const ControlAccessPolicy noToken{Scope::localhostOnly, ""};
    const ControlAccessPolicy lan{Scope::lan, token};
    const Verdict allowed = Verdict::allow();
    const Verdict badHost = Verdict::refuse("host not allowed");
    const Verdict badOrigin = Verdict::refuse("browser origin not allowed");
    const std::string bearer = "Bearer " + token;
    struct Case {
        const char* name;
        Headers headers;
        ControlAccessPolicy policy;
        Verdict verdict;
    };
    // In the local scope the host is judged first, and a correct token does not rescue a foreign
    // one. Next, an Origin header of any value, or a Sec-Fetch-Site other than "none", marks a
    // browser page, which then needs the exact token. Requests with neither mark pass without one.
    // In the rebinding row a foreign name has been pointed at this machine, and the Host header
    // gives it away. The network scope skips these checks.
    const std::vector<Case> cases{
        {"no headers", {}, local, allowed},
        {"curl", {{"host", "127.0.0.1:57823"}, {"user-agent", "curl/7.88"}}, local, allowed},
        {"no host header", {{"accept", "*/*"}}, local, allowed},
        {"typed address",
         {{"host", "localhost:57823"}, {"sec-fetch-site", "none"}},
         local,
         allowed},
        {"rebinding", {{"host", "evil.example:57823"}}, local, badHost},
        {"LAN host with token",
         {{"host", "192.168.1.5"}, {"authorization", bearer}},
         local,
         badHost},
        {"page", {{"host", "127.0.0.1"}, {"origin", "http://evil.example"}}, local, badOrigin},
        {"null origin", {{"host", "127.0.0.1"}, {"origin", "null"}}, local, badOrigin},
        {"page without origin",
         {{"host", "127.0.0.1"}, {"sec-fetch-site", "cross-site"}},
         local,
         badOrigin},
        {"same-site page", {{"sec-fetch-site", "same-origin"}}, local, badOrigin},
        {"page with token",
         {{"host", "127.0.0.1"}, {"origin", "http://x"}, {"authorization", bearer}},
         local,
         allowed},
        {"fetch mark with token",
         {{"sec-fetch-site", "cross-site"}, {"authorization", bearer}},
         local,
         allowed},
        {"lower-case scheme",
         {{"origin", "http://x"}, {"authorization", "bearer " + token}},
         local,
         badOrigin},
        {"two spaces",
         {{"origin", "http://x"}, {"authorization", "Bearer  " + token}},
         local,
         badOrigin},
        {"wrong token", {{"origin", "http://x"}, {"authorization", "Bearer x"}}, local, badOrigin},
        {"empty token", {{"origin", "http://x"}, {"authorization", "Bearer "}}, noToken, badOrigin},
        {"network scope", {{"host", "evil.example"}, {"origin", "http://x"}}, lan, allowed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTTPOriginPolicy::evaluate(c.headers, c.policy), c.verdict) << c.name;
    }
}

TEST(ControlAccessPolicy, TheNetworkScopeNeedsTheExactBearerToken) {
    const std::string token = "abcdefghijklmnopqrstuvwxyz012345";
    const ControlAccessPolicy lan{Scope::lan, token};
    EXPECT_TRUE(lan.isAuthorized("Bearer " + token));
    // The whole header is compared exactly, so a missing or empty header, a second space, a
    // lower-case scheme and the token without its scheme all fail.
    for (const auto& header :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("Bearer x"), std::optional<std::string>("Bearer  " + token),
          std::optional<std::string>("bearer " + token), std::optional<std::string>(token)}) {
        EXPECT_FALSE(lan.isAuthorized(header)) << header.value_or("(none)");
    }
    EXPECT_FALSE((ControlAccessPolicy{Scope::lan, ""}.isAuthorized("Bearer ")));
    // The local scope asks for no token here, since its peers are already limited to loopback by
    // address.
    EXPECT_TRUE((ControlAccessPolicy{Scope::localhostOnly, token}.isAuthorized(std::nullopt)));
}

}  // namespace
}  // namespace lumetra
