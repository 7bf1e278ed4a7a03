/*
 * Plays the server's half of the RTMP handshake against RTMPHandshake. A test takes the
 * handshake's C1, builds the matching reply of S0, S1 and S2 from it, and feeds that back whole or
 * in pieces. The reply must come from the same object's C1, because S2 is compared with it.
 */
#include "Output/Stream/RTMPHandshake.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::Bytes;
using testing::concat;
using Error = RTMPHandshake::HandshakeError;

// S0, S1 and an S2 that echoes C1 (with the server's own time in bytes 4 to 7).
Bytes serverReply(const RTMPHandshake& handshake) {
    // The pattern gives 256 different values before it repeats, so an echo of S1 that is shifted
    // by a few bytes does not compare equal.
    Bytes s1(RTMPHandshake::packetSize);
    for (std::size_t i = 0; i < s1.size(); ++i) {
        s1[i] = std::uint8_t(i * 7 + 3);
    }
    Bytes s2 = handshake.c1();
    s2[4] = 0xAA;
    s2[7] = 0x55;
    return concat({{0x03}, s1, s2});
}

TEST(RTMPHandshakeTests, BuildsC0C1FromTheTimeAndTheFiller) {
    RTMPHandshake fixed(0, Bytes{1, 2, 3});
    ASSERT_EQ(fixed.c0c1().size(), 1537u);
    // One version byte, four bytes of time and four zero bytes come before the filler. Filler that
    // is too short is padded with zeros (1536 - 8 - 3 = 1525), and filler that is too long is cut
    // to 1528.
    EXPECT_EQ(Bytes(fixed.c0c1().begin(), fixed.c0c1().begin() + 12),
              testing::hex("03 00 00 00 00 00 00 00 00 01 02 03"));
    EXPECT_EQ(Bytes(fixed.c1().begin() + 11, fixed.c1().end()), Bytes(1525, 0));
    RTMPHandshake timed(0x01020304, Bytes(2000, 9));
    EXPECT_EQ(Bytes(timed.c1().begin(), timed.c1().begin() + 8),
              testing::hex("01 02 03 04 00 00 00 00"));
    EXPECT_EQ(Bytes(timed.c1().begin() + 8, timed.c1().end()), Bytes(1528, 9));
    // Without filler given, each handshake draws its own.
    EXPECT_NE(RTMPHandshake().c1(), RTMPHandshake().c1());
}

TEST(RTMPHandshakeTests, EchoesS1AsC2ExactlyOnceWhateverThePieces) {
    // The reply is 3073 bytes plus 3 that belong to the chunk stream. The sizes end a piece one
    // byte before the end of S1, exactly at it, and exactly at the end of S2; 4000 delivers
    // everything at once.
    for (std::size_t piece : {1u, 7u, 1536u, 1537u, 3073u, 4000u}) {
        RTMPHandshake handshake;
        const Bytes reply = concat({serverReply(handshake), testing::hex("0A 0B 0C")});
        std::vector<Bytes> sent;
        for (std::size_t at = 0; at < reply.size(); at += piece) {
            const std::size_t end = std::min(reply.size(), at + piece);
            auto out = handshake.feed(std::span(reply).subspan(at, end - at));
            ASSERT_TRUE(out) << "pieces of " << piece;
            if (!out->empty()) {
                sent.push_back(*out);
            }
        }
        ASSERT_EQ(sent.size(), 1u) << "pieces of " << piece;
        EXPECT_EQ(sent[0], Bytes(reply.begin() + 1, reply.begin() + 1537));
        EXPECT_TRUE(handshake.isComplete());
        EXPECT_EQ(handshake.leftover(), testing::hex("0A 0B 0C"));
        // Later bytes only add to the leftover.
        auto later = handshake.feed(testing::hex("0D"));
        ASSERT_TRUE(later);
        EXPECT_TRUE(later->empty());
        EXPECT_EQ(handshake.leftover(), testing::hex("0A 0B 0C 0D"));
    }
}

TEST(RTMPHandshakeTests, RefusesOtherVersionsAndS2ThatDoesNotEchoC1) {
    RTMPHandshake first;
    auto single = first.feed(Bytes{0x03});
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->empty());
    EXPECT_FALSE(first.isComplete());

    RTMPHandshake encrypted;
    // The version is judged on the first byte alone, without waiting for S1.
    auto refused = encrypted.feed(Bytes{0x06});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Error{Error::Kind::unsupportedVersion, 6}));
    EXPECT_EQ(refused.error().description(), "unsupportedVersion(6)");

    // S2 starts at 1 + 1536 = 1537. The changed bytes are the first and last of the echoed time
    // and of the filler; bytes 4 to 7 are left out because the server may write its own time
    // there.
    for (std::size_t changed : {0u, 3u, 8u, 1535u}) {
        RTMPHandshake handshake;
        Bytes reply = serverReply(handshake);
        reply[1537 + changed] ^= 0xFF;
        auto out = handshake.feed(reply);
        ASSERT_FALSE(out) << "byte " << changed;
        EXPECT_EQ(out.error().description(), "s2DoesNotEchoC1");
    }
}

}  // namespace
}  // namespace lumetra
