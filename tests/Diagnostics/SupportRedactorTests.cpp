#include "Diagnostics/SupportRedactor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

RedactionContext nobody() {
    return {};
}

void expectEach(const std::vector<Case>& cases, const RedactionContext& context,
                const std::vector<std::string>& secrets = {}) {
    for (const auto& [input, expected] : cases) {
        const auto once = SupportRedactor::redact(input, context, secrets);
        EXPECT_EQ(once.text, expected) << input;
        const auto twice = SupportRedactor::redact(once.text, context, secrets);
        EXPECT_EQ(twice.text, once.text) << "second pass of " << input;
        EXPECT_EQ(twice.counts, RedactionCounts{}) << "second pass of " << input;
    }
}

TEST(SupportRedactor, PublicIPv4AddressesAreMaskedAndLANAddressesKept) {
    for (const std::string_view kept :
         {"192.168.1.20", "10.0.0.7", "172.16.5.5", "169.254.3.3", "100.64.0.1", "127.0.0.1",
          "0.0.0.0", "256.1.1.1", "1.2.3.4.5", "10.0.0.1:8080"}) {
        const auto result = SupportRedactor::maskPublicIPv4(kept);
        EXPECT_EQ(result.first, kept);
        EXPECT_EQ(result.second, 0) << kept;
    }
    for (const std::string_view masked : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "169.253.1.1",
                                          "224.0.0.251", "255.255.255.255"}) {
        const auto result = SupportRedactor::maskPublicIPv4(masked);
        EXPECT_EQ(result.first, "<public-ip>") << masked;
        EXPECT_EQ(result.second, 1) << masked;
    }
    EXPECT_EQ(SupportRedactor::maskPublicIPv4("8.8.8.8:53").first, "<public-ip>:53");
}

TEST(SupportRedactor, GlobalIPv6AddressesAreMaskedAndTimeLikeRunsKept) {
    const std::vector<Case> cases{
        {"via 2001:db8::1 up", "via <public-ip> up"},
        {"2a00:1450:4001:82a:0:0:0:200e", "<public-ip>"},
        {"fe80::1", "fe80::1"},
        {"at 2024:12:17", "at 2024:12:17"},
        {"[2001:db8::5]:443", "[<public-ip>]:443"},
    };
    expectEach(cases, nobody());
}

TEST(SupportRedactor, KnownSecretsTokensAndKeysAreMasked) {
    const std::vector<std::string> secrets{"short77", "eightch8", "S3cr3t-API-value"};
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJyb29tIn0.c2lnbmF0dXJlLXBhcnQ";
    const std::vector<Case> cases{
        {"k=short77 v=eightch8 again eightch8", "k=short77 v=[REDACTED] again [REDACTED]"},
        {"secret S3cr3t-API-value.", "secret [REDACTED]."},
        {"token=" + jwt + " end", "token=[REDACTED-JWT] end"},
        {"Authorization: Bearer abc.DEF-123_~+/=xyz\n", "Authorization: Bearer [REDACTED]\n"},
        {"authorization: bearer 0123456789abcdef", "authorization: bearer [REDACTED]"},
        {"GET /rtc?access_token=QWERTYUIOP12&x=1", "GET /rtc?access_token=[REDACTED]&x=1"},
        {"Bearer short", "Bearer short"},
        {"a\n-----BEGIN PRIVATE KEY-----\nMIIEv\nQIBAD\n-----END PRIVATE KEY-----\nb",
         "a\n[REDACTED-KEY]\nb"},
        {"x -----BEGIN EC PRIVATE KEY-----\nMHcCAQEE cut off", "x [REDACTED-KEY]"},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
    };
    expectEach(cases, nobody(), secrets);

    const auto counted =
        SupportRedactor::redact("old [REDACTED] new eightch8 " + jwt, nobody(), secrets);
    EXPECT_EQ(counted.counts.secretCount, 3) << "earlier markers count once something changed";
    EXPECT_EQ(SupportRedactor::redact("old [REDACTED]", nobody(), secrets).counts.secretCount, 0);
}

TEST(SupportRedactor, HostUserAndGuestNamesAreMaskedWhereTheyStandAlone) {
    RedactionContext context;
    context.hostNames = {"Studio-Mac.local", "Studio-Mac", "ab"};
    context.guestNames = {"Bob", "Stage", "Stage Left", "cafe", "1234", ""};
    context.userNames = {"alice", "Alice Doe", "jo"};
    const std::vector<Case> cases{
        {"Studio-Mac.local", "<host>.local"},
        {"Studio-Mac-2 up", "<host>-2 up"},
        {"studio-mac", "studio-mac"},
        {"studio-mac.local", "<host>.local"},
        {"ab cd", "ab cd"},
        {"x--a.local -b.local", "<host>.local -<host>.local"},
        {"a.localhost foo.local_x", "a.localhost foo.local_x"},
        {"printer.local.", "<host>.local."},
        {"Bob, Bobby, camera-Bob", "<guest>, Bobby, camera-Bob"},
        {"Stage Left and Stage", "<guest> and <guest>"},
        {"cafe 1234 camera-3", "cafe 1234 camera-3"},
        {"1.Bob 2:Bob", "1.Bob 2:Bob"},
        {"by Alice Doe (alice) jo", "by <user> (<user>) jo"},
        {"malice", "malice"},
    };
    expectEach(cases, context);

    const auto counted = SupportRedactor::redact("Studio-Mac.local Bob alice", context, {});
    EXPECT_EQ(counted.counts.hostCount, 1);
    EXPECT_EQ(counted.counts.guestCount, 1);
    EXPECT_EQ(counted.counts.userCount, 1);
}

TEST(SupportRedactor, HomeFoldersBecomeTilde) {
    RedactionContext context;
    context.homeFolder = "/var/lib/alice";
    const std::vector<Case> cases{
        {"/Users/alice/Movies", "~/Movies"},
        {"/Users/Shared/Lumetra", "/Users/Shared/Lumetra"},
        {"{\"path\":\"/Users/bob\"}", "{\"path\":\"~\"}"},
        {"open /home/carol/.config/lumetra failed", "open ~/.config/lumetra failed"},
        {"(/var/lib/alice/log)", "(~/log)"},
        {"/var/lib/alicex/log", "/var/lib/alicex/log"},
        {"/home/ alone", "/home/ alone"},
    };
    expectEach(cases, context);
    EXPECT_EQ(SupportRedactor::redact("/home/a /Users/b", context, {}).counts.homePathCount, 2);
}

TEST(SupportRedactor, HardwareAddressesStandingAloneAreMasked) {
    const std::vector<Case> cases{
        {"link/ether 3c:22:fb:0a:1b:2c brd", "link/ether <mac> brd"},
        {"MAC 3C-22-FB-0A-1B-2C.", "MAC <mac>."},
        {"3c:22:fb-0a:1b:2c", "3c:22:fb-0a:1b:2c"},
        {"3c:22:fb:0a:1b:2c:11", "3c:22:fb:0a:1b:2c:11"},
        {"fe80::3e22:fbff:fe0a:1b2c", "fe80::3e22:fbff:fe0a:1b2c"},
    };
    expectEach(cases, nobody());
}

TEST(SupportRedactor, AHostileReportKeepsNothingPersonal) {
    RedactionContext context;
    context.hostNames = {"stagebox"};
    context.guestNames = {"Marta's iPhone"};
    context.userNames = {"alice", "Alice Doe"};
    context.homeFolder = "/home/alice";
    const std::vector<std::string> secrets{"api-secret-0123456789", "control-token-abcdef"};
    const std::string report =
        "host stagebox (stagebox.local) user alice / Alice Doe\n"
        "home /home/alice/.local/share/lumetra\n"
        "guest Marta's iPhone on camera-3 from 192.168.1.44\n"
        "wan 81.2.69.160 and 2a02:8070:aa::1 via 3c:22:fb:0a:1b:2c\n"
        "control token control-token-abcdef secret api-secret-0123456789\n"
        "Authorization: Bearer sk_live_0123456789\n";
    const auto result = SupportRedactor::redact(report, context, secrets);
    for (const std::string_view secret :
         {"stagebox", "alice", "Alice", "Marta", "81.2.69.160", "2a02:8070", "3c:22:fb",
          "control-token", "api-secret", "sk_live"}) {
        EXPECT_EQ(result.text.find(secret), std::string::npos) << secret << "\n" << result.text;
    }
    EXPECT_NE(result.text.find("camera-3 from 192.168.1.44"), std::string::npos);
    const RedactionCounts expected{.secretCount = 3,
                                   .hostCount = 2,
                                   .userCount = 2,
                                   .guestCount = 1,
                                   .homePathCount = 1,
                                   .publicIPCount = 2,
                                   .macCount = 1};
    EXPECT_EQ(result.counts, expected) << result.counts.headerLine();
}

TEST(SupportRedactor, CrashReportIdentifiersAreMasked) {
    const std::vector<Case> cases{
        {"{\"crashReporterKey\" : \"A1-B2\", \"x\":1}",
         "{\"crashReporterKey\" : \"<redacted>\", \"x\":1}"},
        {"\"userID\":501,", "\"userID\":\"<redacted>\","},
        {"\"incident_id\":\"a\\\"b\"", "\"incident_id\":\"<redacted>\""},
        {"\"userIDs\":501", "\"userIDs\":501"},
        {"   Machine ID: 0123abcd\n      Boot ID: 4567ef\n     PID: 12",
         "   Machine ID: <redacted>\n      Boot ID: <redacted>\n     PID: 12"},
    };
    for (const auto& [input, expected] : cases) {
        const auto once = SupportRedactor::redactCrashReportIdentifiers(input);
        EXPECT_EQ(once, expected);
        EXPECT_EQ(SupportRedactor::redactCrashReportIdentifiers(once), once);
    }
}

TEST(SupportRedactor, TheHeaderLineNamesEveryCount) {
    const RedactionCounts counts{2, 1, 5, 3, 4, 0, 6};
    EXPECT_EQ(counts.headerLine(),
              "Redacted: tokens/secrets (2), host name (1), user name (5), guest camera names "
              "(3), home folder paths -> ~ (4), public IP addresses (0), MAC addresses (6). LAN "
              "addresses and camera-N ids are kept.");
}

TEST(SupportRedactor, InvalidUTF8PassesThroughByteForByte) {
    const std::string text = "bad \xff\xfe bytes 8.8.8.8 \xc3";
    const auto result = SupportRedactor::redact(text, nobody(), {});
    EXPECT_EQ(result.text, "bad \xff\xfe bytes <public-ip> \xc3");
}

}  // namespace
}  // namespace lumetra
