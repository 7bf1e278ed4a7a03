/*
 * Checks the AMF0 codec in both directions: values are encoded and compared with literal bytes,
 * and bytes are decoded and compared with values or with an exact error. Small cases sit in tables
 * whose loops add the case name to a failure. A decode yields either the list of top-level values
 * or an error with a kind, which for an unknown marker also holds the marker byte. The later tests
 * bound what a message may cost, in nesting, in number of values and in memory, the last by
 * decoding in a forked child with a limited data segment.
 */
#include "Output/Stream/AMF0.h"

#include "BoundedMemory.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using Kind = AMF0::DecodeError::Kind;

TEST(AMF0Tests, EncodesValuesByteForByte) {
    struct Case {
        const char* name;
        AMF0Value value;
        Bytes bytes;
    };
    // In the object case 03 opens the object, 00 01 61 is the key "a" behind its two-byte length,
    // 05 is the null value, and an empty key followed by 09 closes it. An ECMA array puts a
    // four-byte count before the same layout. A strict array has a count but neither keys nor an
    // end marker.
    const Case cases[] = {
        {"number 1", AMF0Value::number(1.0), hex("00 3F F0 00 00 00 00 00 00")},
        {"negative zero", AMF0Value::number(-0.0), hex("00 80 00 00 00 00 00 00 00")},
        {"true", AMF0Value::boolean(true), hex("01 01")},
        {"false", AMF0Value::boolean(false), hex("01 00")},
        {"null", AMF0Value::null(), hex("05")},
        {"undefined", AMF0Value::undefined(), hex("06")},
        {"string", AMF0Value::string("ab"), hex("02 00 02 61 62")},
        {"object a: null", AMF0Value::makeObject({{"a", AMF0Value::null()}}),
         hex("03 00 01 61 05 00 00 09")},
        {"empty object", AMF0Value::makeObject({}), hex("03 00 00 09")},
        {"ecma array", AMF0Value::ecmaArray({{"a", AMF0Value::null()}, {"b", AMF0Value::null()}}),
         hex("08 00 00 00 02 00 01 61 05 00 01 62 05 00 00 09")},
        {"strict array", AMF0Value::strictArray({AMF0Value::null(), AMF0Value::boolean(true)}),
         hex("0A 00 00 00 02 05 01 01")},
    };
    for (const auto& c : cases) {
        // Comparing with literals catches a mistake that encoder and decoder share, which a round
        // trip alone would hide. Negative zero needs this too: -0.0 == 0.0, so only the 80 byte
        // shows that the sign was kept.
        EXPECT_EQ(AMF0::encode({c.value}), c.bytes) << c.name;
        auto decoded = AMF0::decode(c.bytes);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, std::vector<AMF0Value>{c.value}) << c.name;
    }
    EXPECT_TRUE(AMF0::encode({}).empty());
    EXPECT_TRUE(AMF0::decode({})->empty());
}

TEST(AMF0Tests, StringsSwitchToTheLongFormAbove65535BytesAndKeysAreCut) {
    // 65535 is the largest length that two bytes hold (FF FF). One byte more needs marker 0C with
    // a four-byte length, 00 01 00 00.
    const std::string limit(65535, 'x');
    const std::string longer(65536, 'x');
    Bytes shortForm = AMF0::encode({AMF0Value::string(limit)});
    EXPECT_EQ(Bytes(shortForm.begin(), shortForm.begin() + 3), hex("02 FF FF"));
    Bytes longForm = AMF0::encode({AMF0Value::string(longer)});
    EXPECT_EQ(Bytes(longForm.begin(), longForm.begin() + 5), hex("0C 00 01 00 00"));
    EXPECT_EQ(*AMF0::decode(longForm), std::vector<AMF0Value>{AMF0Value::string(longer)});
    // Keys have no long form, so a key of 65536 bytes loses its last byte instead of changing the
    // marker.
    Bytes keyed = AMF0::encode({AMF0Value::makeObject({{longer, AMF0Value::null()}})});
    EXPECT_EQ(Bytes(keyed.begin(), keyed.begin() + 3), hex("03 FF FF"));
    // Object marker, key length, cut key, null value and end marker: 65542 bytes. The total shows
    // that the cut byte was not written after all.
    EXPECT_EQ(keyed.size(), 1 + 2 + 65535 + 1 + 3u);
}

TEST(AMF0Tests, DecodesListsEcmaArraysWhateverTheirCountAndKeepsOrderAndDuplicates) {
    // Top-level values simply follow one another without a count, so the decoder reads until the
    // bytes run out.
    auto two = AMF0::decode(
        concat({AMF0::encode({AMF0Value::string("x")}), hex("00 3F F0 00 00 00 00 00 00")}));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    // The count of an ECMA array (7 here) says nothing: the end marker does.
    auto ecma = AMF0::decode(hex("08 00 00 00 07 00 01 61 05 00 01 62 06 00 00 09"));
    ASSERT_TRUE(ecma);
    ASSERT_EQ((*ecma)[0].properties()->size(), 2u);
    // Order and duplicates survive, and the subscript finds the first.
    const AMF0Value object = AMF0Value::makeObject(
        {{"k", AMF0Value::number(1)}, {"j", AMF0Value::null()}, {"k", AMF0Value::number(2)}});
    auto again = AMF0::decode(AMF0::encode({object}));
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0], object);
    // Both "k" properties are kept, but the lookup yields 1, the first, and not 2. A missing key
    // and a subscript on a number both give a null pointer.
    EXPECT_EQ(*(*again)[0]["k"]->asNumber(), 1);
    EXPECT_EQ((*again)[0]["missing"], nullptr);
    EXPECT_EQ(AMF0Value::number(1)["k"], nullptr);
    // An empty key not followed by the end marker is an ordinary property.
    auto emptyKey = AMF0::decode(hex("03 00 00 05 00 00 09"));
    ASSERT_TRUE(emptyKey);
    EXPECT_EQ((*emptyKey)[0].properties()->at(0).key, "");
}

TEST(AMF0Tests, EqualityIsStructural) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN differs from itself, so a value holding it cannot be checked by comparing a round trip
    // with its source.
    EXPECT_NE(AMF0Value::number(nan), AMF0Value::number(nan));
    // Equal properties are not enough: the kind of container counts, and in the next check so does
    // the order of the properties.
    EXPECT_NE(AMF0Value::object({{"a", AMF0Value::null()}}),
              AMF0Value::ecmaArray({{"a", AMF0Value::null()}}));
    EXPECT_NE(AMF0Value::makeObject({{"a", AMF0Value::null()}, {"b", AMF0Value::null()}}),
              AMF0Value::makeObject({{"b", AMF0Value::null()}, {"a", AMF0Value::null()}}));
    EXPECT_NE(AMF0Value::null(), AMF0Value::undefined());
    EXPECT_EQ(AMF0Value::string("é"), AMF0Value::string("é"));
}

TEST(AMF0Tests, FailuresEndTheDecodeWithTheirError) {
    struct Case {
        const char* name;
        Bytes bytes;
        AMF0::DecodeError error;
    };
    // The truncated cases differ in where the bytes stop: before an end marker, between elements,
    // inside a number or inside a string. The two huge claims must end the same way, as plain
    // truncation. The invalid text cases cover a key as well as string values.
    const Case cases[] = {
        {"end marker out of place", hex("09"), {Kind::unknownMarker, 0x09}},
        {"date", hex("0B"), {Kind::unknownMarker, 0x0B}},
        {"AMF3 switch after a value", hex("05 11"), {Kind::unknownMarker, 0x11}},
        {"object without end marker", hex("03 00 01 61 05"), {Kind::truncated}},
        {"strict array short of elements", hex("0A 00 00 00 02 05"), {Kind::truncated}},
        {"number cut", hex("00 3F F0"), {Kind::truncated}},
        {"string cut", hex("02 00 05 61"), {Kind::truncated}},
        {"long string claiming 4 GiB", hex("0C FF FF FF FF 61 62 63 64"), {Kind::truncated}},
        {"strict array claiming 4 G elements",
         hex("0A FF FF FF FF 05 05 05 05"),
         {Kind::truncated}},
        {"invalid key", hex("03 00 02 C3 28 05 00 00 09"), {Kind::invalidUTF8}},
        {"overlong", hex("02 00 02 C0 AF"), {Kind::invalidUTF8}},
        {"surrogate", hex("02 00 03 ED A0 80"), {Kind::invalidUTF8}},
        {"above U+10FFFF", hex("02 00 04 F4 90 80 80"), {Kind::invalidUTF8}},
        {"lone continuation", hex("02 00 01 80"), {Kind::invalidUTF8}},
    };
    for (const auto& c : cases) {
        auto decoded = AMF0::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name << ": " << decoded.error().description();
    }
    EXPECT_EQ((AMF0::DecodeError{Kind::unknownMarker, 9}).description(), "unknownMarker(9)");
    // The highest code point U+10FFFF, then U+FFFF and U+007F, are still accepted. They sit next
    // to the refused F4 90 80 80, which is one above the top.
    EXPECT_TRUE(AMF0::isStrictUTF8(hex("F4 8F BF BF EF BF BF 7F")));
}

TEST(AMF0Tests, NestingDeeperThan32Fails) {
    // Builds strict arrays of one element, each inside the previous one, around a single null.
    // With 32 levels the null is at depth 32, counting the top level as 0; with 33 it is one too
    // deep.
    auto nested = [](int levels) {
        Bytes bytes;
        for (int i = 0; i < levels; ++i) {
            bytes.insert(bytes.end(), {0x0A, 0x00, 0x00, 0x00, 0x01});
        }
        bytes.push_back(0x05);
        return bytes;
    };
    EXPECT_TRUE(AMF0::decode(nested(32)));
    auto deep = AMF0::decode(nested(33));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, Kind::tooDeeplyNested);
    // An empty container at depth 32 involves no value at depth 33.
    Bytes emptyAtLimit = nested(32);
    // Replaces the innermost null with an empty object, so the value at the limit is itself a
    // container.
    emptyAtLimit.back() = 0x03;
    emptyAtLimit.insert(emptyAtLimit.end(), {0x00, 0x00, 0x09});
    EXPECT_TRUE(AMF0::decode(emptyAtLimit));
}

// A message of one-byte values is refused once it holds more values than one decode may yield,
// at every depth and in every container.
TEST(AMF0Tests, ValuesBeyondTheBudgetFail) {
    // Writes the count in big-endian order and then that many one-byte nulls, so the message is
    // complete and only the budget can refuse it.
    auto strictArray = [](std::size_t count) {
        Bytes bytes{0x0A, std::uint8_t(count >> 24), std::uint8_t(count >> 16),
                    std::uint8_t(count >> 8), std::uint8_t(count)};
        bytes.insert(bytes.end(), count, 0x05);
        return bytes;
    };
    // The same key is repeated, so duplicates count towards the budget like other properties.
    auto object = [](std::size_t count) {
        Bytes bytes{0x03};
        for (std::size_t i = 0; i < count; ++i) {
            bytes.insert(bytes.end(), {0x00, 0x01, 0x61, 0x05});
        }
        bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
        return bytes;
    };
    const std::size_t most = AMF0::maximumValues;
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    };
    // A container counts as a value itself: an array of most - 1 nulls uses up the budget exactly,
    // and one more null exceeds it. Bare top-level values have no container, so there the full
    // number fits.
    const Case cases[] = {
        {"array at the budget", strictArray(most - 1), true},
        {"array one beyond", strictArray(most), false},
        {"top-level values at the budget", Bytes(most, 0x05), true},
        {"top-level values one beyond", Bytes(most + 1, 0x05), false},
        {"object at the budget", object(most - 1), true},
        {"object one beyond", object(most), false},
    };
    for (const auto& c : cases) {
        auto decoded = AMF0::decode(c.bytes);
        if (c.fits) {
            EXPECT_TRUE(decoded) << c.name << ": " << decoded.error().description();
        } else {
            ASSERT_FALSE(decoded) << c.name;
            EXPECT_EQ(decoded.error().kind, Kind::tooManyValues) << c.name;
        }
    }
    EXPECT_EQ((AMF0::DecodeError{Kind::tooManyValues}).description(), "tooManyValues");
}

// 16 MiB of null markers in one strict array is refused without building the values.
TEST(AMF0Tests, AMillionfoldArrayOfNullsStaysSmall) {
    if (!testing::memoryLimitsApply) {
        GTEST_SKIP() << "the address sanitizer maps its own memory";
    }
    // Five bytes go to the marker and the count, which makes the whole message exactly 16 MiB.
    const std::size_t count = (std::size_t(16) << 20) - 5;
    Bytes bytes{0x0A, std::uint8_t(count >> 24), std::uint8_t(count >> 16),
                std::uint8_t(count >> 8), std::uint8_t(count)};
    bytes.insert(bytes.end(), count, 0x05);
    // The error kind is checked inside the child, so running out of memory, which counts as false,
    // cannot pass for a refusal.
    EXPECT_TRUE(testing::holdsWithin64MiB([&] {
        auto decoded = AMF0::decode(bytes);
        return !decoded && decoded.error().kind == Kind::tooManyValues;
    }));
}

// The hostile lengths fail without the decoder asking for the memory they claim.
TEST(AMF0Tests, ClaimedLengthsReserveNothing) {
    if (!testing::memoryLimitsApply) {
        GTEST_SKIP() << "the address sanitizer maps its own memory";
    }
    EXPECT_TRUE(testing::holdsWithin64MiB([] {
        return AMF0::decode(hex("0C FF FF FF FF 61 62 63 64")).error().kind == Kind::truncated &&
               AMF0::decode(hex("0A FF FF FF FF 05 05 05 05")).error().kind == Kind::truncated;
    }));
    // The same test catches a decoder that does reserve: the child runs out.
    EXPECT_FALSE(testing::holdsWithin64MiB([] {
        // Even at one byte per element this asks for almost 4 GiB. The exception from reserve is
        // caught in the child and comes back as false.
        std::vector<AMF0Value> claimed;
        claimed.reserve(0xFFFFFFFFu);
        return true;
    }));
}

}  // namespace
}  // namespace lumetra
