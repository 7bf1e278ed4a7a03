/*
 * Compares the FLV audio and video tag bodies with literal bytes, for sequence headers as well as
 * for media data.
 */
#include "Output/Stream/FLVTag.h"

#include "WireBytes.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::hex;

TEST(FLVTagTests, BodiesByteForByte) {
    const auto nalus = hex("00 00 00 02 65 88");
    EXPECT_EQ(FLVTag::avcNALUs(nalus, true, 0), hex("17 01 00 00 00 00 00 00 02 65 88"));
    EXPECT_EQ(FLVTag::avcNALUs(nalus, false, 0), hex("27 01 00 00 00 00 00 00 02 65 88"));
    // The time offset takes three bytes in two's complement: -1 becomes FF FF FF, and of
    // 0x7F123456 only the low 24 bits, 12 34 56, remain.
    EXPECT_EQ(FLVTag::avcNALUs({}, false, -1), hex("27 01 FF FF FF"));
    EXPECT_EQ(FLVTag::avcNALUs({}, false, 0x123456), hex("27 01 12 34 56"));
    EXPECT_EQ(FLVTag::avcNALUs({}, false, 0x7F123456), hex("27 01 12 34 56"));
    EXPECT_EQ(FLVTag::avcSequenceHeader(hex("01 64 00 28")), hex("17 00 00 00 00 01 64 00 28"));
    EXPECT_EQ(FLVTag::aacSequenceHeader(hex("11 90")), hex("AF 00 11 90"));
    EXPECT_EQ(FLVTag::aacRaw({}), hex("AF 01"));
    EXPECT_EQ(FLVTag::aacRaw(hex("21 10")), hex("AF 01 21 10"));
}

}  // namespace
}  // namespace lumetra
