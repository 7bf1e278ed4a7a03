/*
 * Builds OSC packets byte by byte and checks what OSCCodec makes of them: each kind of argument,
 * malformed input, and the caps on nesting and message count. The helpers stack up: padded strings
 * and big-endian integers form messages, messages form bundles, and bundles are wrapped in further
 * bundles. Only the bundle header constant comes from the codec, so the expected bytes do not
 * depend on its decoding logic. Packets are decoded into a violation and a message list together,
 * because one packet can produce both.
 */
#include "Control/Transports/OSCCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pads by the total size of the buffer, so the buffer must already end on a multiple of four.
// "look" takes four bytes, a zero and three more zeros, eight in all.
void appendString(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// Writes the highest byte first whatever the byte order of the host: 256 becomes 0, 0, 1, 0.
void appendUInt32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(std::uint8_t(value >> shift));
    }
}

// Empty tags leave out the type tag string altogether, which is a different packet from one with
// the tags ",". The arguments are appended as they are, so the caller has to pad them.
Bytes message(std::string_view address, std::string_view tags, const Bytes& arguments = {}) {
    Bytes out;
    appendString(out, address);
    if (!tags.empty()) {
        appendString(out, tags);
    }
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

// The header and the time tag take eight bytes each, so the size of the first element is at offset
// 16. The tests that damage a size rely on this layout.
Bytes bundle(const std::vector<Bytes>& elements) {
    Bytes out(OSCCodec::bundleHeader, OSCCodec::bundleHeader + 8);
    appendUInt32(out, 0);
    appendUInt32(out, 1);  // time tag "immediately"
    for (const auto& element : elements) {
        appendUInt32(out, std::uint32_t(element.size()));
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

// Each turn makes the packet so far the only element of a new bundle. With 0 levels the inner
// packet comes back unchanged.
Bytes nested(int levels, const Bytes& inner) {
    Bytes packet = inner;
    for (int i = 0; i < levels; ++i) {
        packet = bundle({packet});
    }
    return packet;
}

std::pair<std::optional<OSCCodec::CapViolation>, std::vector<OSCMessage>> decode(
    const Bytes& bytes) {
    std::vector<OSCMessage> messages;
    auto violation = OSCCodec::decodePacket(bytes, 0, messages);
    return {violation, messages};
}

TEST(OSCCodec, DecodesEachArgumentKind) {
    Bytes arguments;
    // As an unsigned value -5 is 0xFFFFFFFB, the two's complement form that the int32 is read back
    // from.
    appendUInt32(arguments, std::uint32_t(-5));
    appendUInt32(arguments, std::bit_cast<std::uint32_t>(0.5f));
    appendString(arguments, "look");
    // The size counts the five data bytes and not the three padding zeros that follow them.
    appendUInt32(arguments, 5);
    arguments.insert(arguments.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    appendString(arguments, "after");
    const auto decoded = OSCCodec::decodeMessage(message("/lumetra/x", ",ifsbSTFNI", arguments));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->address, "/lumetra/x");
    const std::vector<OSCArg> expected = {
        OSCArg::int32(-5),       OSCArg::float32(0.5f),
        OSCArg::string("look"),  OSCArg::blob({1, 2, 3, 4, 5}),
        OSCArg::string("after"), OSCArg::true_(),
        OSCArg::false_(),        OSCArg::nil_(),
        OSCArg::nil_(),
    };
    EXPECT_EQ(decoded->arguments, expected);
}

TEST(OSCCodec, MessageEdgeCases) {
    Bytes one;
    appendUInt32(one, 7);
    Bytes twoStrings;
    appendString(twoStrings, "ok");

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::vector<OSCArg>> arguments;  // none: the message is dropped
    };
    // Two outcomes have to be kept apart. Data that is too short or invalid drops the whole
    // message, as with ",if" and only four bytes. A tag that the codec does not support keeps what
    // came before it: ",ihs" gives the 7 and stops at h.
    const std::vector<Case> cases = {
        {"address only", message("/a", ""), std::vector<OSCArg>{}},
        {"tags without comma", message("/a", "if", one), std::vector<OSCArg>{}},
        {"lone comma", message("/a", ","), std::vector<OSCArg>{}},
        {"int and float with 4 bytes", message("/a", ",if", one), std::nullopt},
        {"unsupported tag ends the list", message("/a", ",ihs", one),
         std::vector{OSCArg::int32(7)}},
        {"T consumes nothing", message("/a", ",T"), std::vector{OSCArg::true_()}},
        {"invalid UTF-8 string", message("/a", ",s", {0xFF, 0, 0, 0}), std::nullopt},
        {"unterminated address", Bytes{'/', 'a', 'b', 'c'}, std::nullopt},
        {"blob past the end", message("/a", ",b", {0, 0, 0, 9, 1, 2, 3, 4}), std::nullopt},
        {"negative blob size", message("/a", ",b", {0x80, 0, 0, 0}), std::nullopt},
        {"string after tags", message("/a", ",s", twoStrings), std::vector{OSCArg::string("ok")}},
    };
    for (const auto& c : cases) {
        const auto decoded = OSCCodec::decodeMessage(c.bytes);
        // This has to stop the test on a mismatch, since the expected list is dereferenced below
        // whenever a message was decoded.
        ASSERT_EQ(decoded.has_value(), c.arguments.has_value()) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->arguments, *c.arguments) << c.name;
        }
    }
}

TEST(OSCCodec, FloatsKeepNonFiniteValuesAndNaNEqualsNothing) {
    Bytes arguments;
    appendUInt32(arguments, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    appendUInt32(arguments, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()));
    const auto decoded = OSCCodec::decodeMessage(message("/a", ",ff", arguments));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->arguments.size(), 2u);
    EXPECT_TRUE(std::isnan(std::get<float>(decoded->arguments[0].value)));
    // The argument is compared with itself: NaN differs even from the same object, so the value
    // above is checked with isnan.
    EXPECT_NE(decoded->arguments[0], decoded->arguments[0]);
    EXPECT_EQ(decoded->arguments[1], OSCArg::float32(std::numeric_limits<float>::infinity()));
}

TEST(OSCCodec, BlobCursorMovesPastItsPadding) {
    Bytes arguments;
    appendUInt32(arguments, 5);
    arguments.insert(arguments.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    // The blob takes 4 + 5 + 3 = 12 bytes, so this integer starts at offset 12. A cursor that
    // skipped the data but not the padding would read four zeros from offset 9 and give 0 instead
    // of 9.
    appendUInt32(arguments, 9);
    const auto decoded = OSCCodec::decodeMessage(message("/a", ",bi", arguments));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments.back(), OSCArg::int32(9));
}

TEST(OSCCodec, BundlesAndCaps) {
    const Bytes one = message("/one", ",i", {0, 0, 0, 1});
    struct Case {
        const char* name;
        Bytes packet;
        std::optional<OSCCodec::CapViolation> violation;
        std::size_t messages;
    };
    std::vector<Bytes> sixtyFour(64, one);
    std::vector<Bytes> sixtyFive(65, one);
    Bytes emptyBundle = bundle({});
    Bytes badSize = bundle({one, one});
    // The offset is the 16 bytes before the elements, the first element's 4-byte size and its 16
    // bytes of content, so byte 36 is the highest byte of the second size.
    badSize[16 + 4 + one.size()] = 0x80;  // the second element's size has its top bit set
    Bytes pastEnd = bundle({one});
    pastEnd.push_back(0);
    pastEnd.push_back(0);
    pastEnd.push_back(1);
    pastEnd.push_back(0);  // a size of 256 with nothing after it
    // Broken sizes are no cap violation: decoding stops there and keeps the messages already read.
    // With 65 messages the first 64 are in the list although a violation is reported. An element
    // of size 0 is passed over and the next one is still read.
    const std::vector<Case> cases = {
        {"3 bytes", Bytes{'/', 'a', 0}, std::nullopt, 0},
        {"empty bundle", emptyBundle, std::nullopt, 0},
        {"eight levels", nested(8, one), std::nullopt, 1},
        {"nine levels", nested(9, one), OSCCodec::CapViolation::tooDeep, 0},
        {"64 messages", bundle(sixtyFour), std::nullopt, 64},
        {"65 messages", bundle(sixtyFive), OSCCodec::CapViolation::tooManyMessages, 64},
        {"negative element size", badSize, std::nullopt, 1},
        {"element past the end", pastEnd, std::nullopt, 1},
        {"element of size 0", bundle({Bytes{}, one}), std::nullopt, 1},
        {"short #bundle is a message", Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, std::nullopt,
         1},
    };
    for (const auto& c : cases) {
        const auto [violation, messages] = decode(c.packet);
        EXPECT_EQ(violation, c.violation) << c.name;
        EXPECT_EQ(messages.size(), c.messages) << c.name;
    }
    // A too-deep element after a message: the message was appended, the caller drops it all.
    const auto [violation, messages] = decode(bundle({one, nested(8, one)}));
    // The outer bundle adds a level to the eight inside it, which makes nine.
    EXPECT_EQ(violation, OSCCodec::CapViolation::tooDeep);
}

}  // namespace
}  // namespace lumetra
