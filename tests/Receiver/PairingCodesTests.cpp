/*
 * Tests single-use pairing codes and the link that carries them. Issuing writes a fresh code and
 * its expiry into variables the caller owns; taking a code clears it and remembers it as used.
 * Time is handed in as a plain number, so no clock or queue is needed.
 */
#include "Receiver/PairingCodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lumetra {
namespace {

using Match = PairingCodes::Match;

// The codes over the code and expiry a receiver would hand in.
struct PairingCodesTest : ::testing::Test {
    std::string code;
    // Lies far below the times used here, so nothing counts as valid before the first issue.
    double expiresAt = -1e300;
    // Works on the two members above directly, as the tests see them change after issue and take;
    // they must be declared first.
    PairingCodes codes{code, expiresAt};
};

TEST_F(PairingCodesTest, ACodeIsTakenOnceBeforeItsExpiry) {
    EXPECT_EQ(codes.take("", 0), Match::invalid);  // nothing issued yet
    codes.issue(100);
    EXPECT_EQ(code.size(), 22u);
    // A code lives 900 seconds: issued at 100, it expires at 1000.
    EXPECT_EQ(expiresAt, 1000);
    EXPECT_EQ(codes.take("wrong", 100), Match::invalid);
    const std::string first = code;
    EXPECT_EQ(codes.take(first, 999.9), Match::current);
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(codes.take(first, 100), Match::alreadyUsed);
    // The cleared code never matches an empty one, though it has not expired.
    EXPECT_EQ(codes.take("", 100), Match::invalid);

    codes.issue(200);
    EXPECT_EQ(codes.take(code, 1100), Match::invalid);  // at its expiry
    // Refusing an expired code does not clear it; a successful take does.
    EXPECT_FALSE(code.empty());
}

TEST_F(PairingCodesTest, TheLastEightTakenAreRememberedAndCodesDiffer) {
    std::set<std::string> taken;
    codes.issue(0);
    const std::string first = code;
    // Eight rounds fill the memory of used codes, with `first` as the oldest entry. The last round
    // also issues the ninth code, which is taken after the loop.
    for (int index = 0; index < 8; ++index) {
        const std::string current = code;
        taken.insert(current);
        ASSERT_EQ(codes.take(current, 1), Match::current);
        codes.issue(1);
    }
    EXPECT_EQ(taken.size(), 8u);
    EXPECT_EQ(codes.take(first, 1), Match::alreadyUsed);
    ASSERT_EQ(codes.take(code, 1), Match::current);  // the ninth pushes the first out
    EXPECT_EQ(codes.take(first, 1), Match::invalid);
}

TEST_F(PairingCodesTest, TheNextCodeComesThirtySecondsBeforeExpiryAtTheEarliestInThirty) {
    codes.issue(0);
    // 900 seconds of life minus 30 gives 870. At 840 exactly 30 remain, and at 2000 the negative
    // result is raised to 30.
    EXPECT_EQ(codes.refreshDelay(0), 870);
    EXPECT_EQ(codes.refreshDelay(840), 30);
    EXPECT_EQ(codes.refreshDelay(2000), 30);
}

TEST(PairingCodes, TheLinkNamesAddressPortCodeAndPins) {
    struct Case {
        std::string ip;
        std::string code;
        std::string fingerprint;
        std::optional<std::string> spki;
        std::optional<std::string> link;
    };
    // In the address and code, "%" becomes "%25" and "+" becomes "%2B", while ":" and "_-~." stay.
    // The fingerprint loses its colons and is put in upper case, the spki in lower case. An empty
    // spki is left out like a missing one, but an empty address or fingerprint gives no link at
    // all.
    const Case cases[] = {
        {"fe80::1%en0", "a+b", "ab", std::nullopt,
         "lumetra://pair?i=fe80::1%25en0&x=1&c=a%2Bb&fp=AB"},
        {"10.0.0.2", "c_-~.", "ab:cd:ef", "ABCD",
         "lumetra://pair?i=10.0.0.2&x=1&c=c_-~.&fp=ABCDEF&spki=abcd"},
        {"10.0.0.2", "c", "ab", "", "lumetra://pair?i=10.0.0.2&x=1&c=c&fp=AB"},
        {"", "c", "ab", std::nullopt, std::nullopt},
        {"10.0.0.2", "c", "", std::nullopt, std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(PairingCodes::link(item.ip, 1, item.code, item.fingerprint, item.spki), item.link)
            << item.ip << " " << item.fingerprint;
    }
    EXPECT_EQ(PairingCodes::fingerprintText("0a:bc:De"), "0ABCDE");
}

}  // namespace
}  // namespace lumetra
