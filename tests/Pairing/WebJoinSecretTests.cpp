/*
 * Checks a join secret under a hand-moved clock: the value can be rotated, the replaced one keeps
 * matching for a limited time, and a failing random source leaves the current one in force. Clock
 * and random source are passed in, so expiry and failure happen on demand.
 */
#include "Pairing/WebJoinSecret.h"

#include "TestSupport/VirtualWallClock.h"

#include <gtest/gtest.h>

#include <regex>

namespace lumetra {
namespace {

TEST(WebJoinSecret, RotationKeepsTheOldValueFor120SecondsUnlessRevoked) {
    testing::VirtualWallClock clock;
    WebJoinSecret secret(std::nullopt, clock.function());
    const auto first = secret.value();
    // A 16-byte token in unpadded URL-safe base64 has this shape: 128 bits need 22 characters of
    // six bits.
    EXPECT_TRUE(std::regex_match(first, std::regex("[A-Za-z0-9_-]{22}")));
    EXPECT_TRUE(secret.matches(first));
    EXPECT_FALSE(secret.matches(std::nullopt));
    EXPECT_FALSE(secret.matches(std::string()));
    EXPECT_FALSE(secret.matches(first + "x"));

    const auto second = secret.rotate(false);
    EXPECT_NE(second, first);
    EXPECT_EQ(secret.value(), second);
    // The limit is inclusive: at 120 seconds the old value still matches, at 121 it no longer
    // does.
    clock.advance(120);
    EXPECT_TRUE(secret.matches(first));
    EXPECT_TRUE(secret.matches(second));
    clock.advance(1);
    EXPECT_FALSE(secret.matches(first));
    EXPECT_TRUE(secret.matches(second));

    secret.rotate(false);
    EXPECT_TRUE(secret.matches(second));
    secret.rotate(true);
    EXPECT_FALSE(secret.matches(second)) << "a revoking rotation ends the old value at once";

    WebJoinSecret given(std::string("fixed"), clock.function());
    EXPECT_TRUE(given.matches(std::string("fixed")));
}

TEST(WebJoinSecret, AFailingSecureSourceNeverYieldsAWeakerSecret) {
    testing::VirtualWallClock clock;
    bool failing = false;
    const WebJoinSecret::RandomSource source = [&](std::span<std::uint8_t> bytes) {
        if (failing) {
            return std::expected<void, SecureRandomError>(std::unexpected(SecureRandomError{7}));
        }
        return fillSecureRandom(bytes);
    };
    WebJoinSecret secret(std::nullopt, clock.function(), source);
    const auto current = secret.value();
    failing = true;
    // Even a revoking rotation keeps the current value when no new one can be drawn.
    EXPECT_EQ(secret.rotate(false), current);
    EXPECT_EQ(secret.rotate(true), current);
    EXPECT_TRUE(secret.matches(current));
    EXPECT_FALSE(WebJoinSecret::randomToken(16, source).has_value());

    WebJoinSecret empty(std::nullopt, clock.function(), source);
    EXPECT_EQ(empty.value(), "");
    EXPECT_FALSE(empty.matches(std::string()));
}

}  // namespace
}  // namespace lumetra
