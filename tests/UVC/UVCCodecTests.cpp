/*
 * Checks the UVC layer below any device: control names, the bytes and request words of control
 * transfers, error texts, and the parser that turns configuration descriptors into control
 * layouts. The codec tests compare against literal bytes, so a change of width, sign or byte order
 * shows up at once. The parser tests assemble descriptors from small builder functions and compare
 * the resulting layouts, one for each Video Control interface found at alternate setting 0.
 */
#include "UVC/UVCControlKind.h"
#include "UVC/UVCDescriptorParser.h"
#include "UVC/UVCError.h"
#include "UVC/UVCRequestCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UVCControlKind, CommandNamesAndRawValues) {
    struct Case {
        const char* name;
        std::optional<UVCControlKind> kind;
    };
    // The command line takes both the short name and the full raw name of a control. Matching is
    // case sensitive, so "Backlight" and "AE-MODE" find nothing.
    const Case cases[] = {
        {"ae-mode", UVCControlKind::aeMode},
        {"aeMode", UVCControlKind::aeMode},
        {"exposure", UVCControlKind::exposureTimeAbsolute},
        {"exposureTimeAbsolute", UVCControlKind::exposureTimeAbsolute},
        {"gain", UVCControlKind::gain},
        {"brightness", UVCControlKind::brightness},
        {"backlight", UVCControlKind::backlightCompensation},
        {"backlightCompensation", UVCControlKind::backlightCompensation},
        {"Backlight", std::nullopt},
        {"AE-MODE", std::nullopt},
        {"", std::nullopt},
        {"zoom", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uvcControlKindFromCLIName(c.name), c.kind) << c.name;
    }
    // Raw values are stricter than command names: the short form "backlight" is refused here
    // although the lookup above accepts it.
    EXPECT_EQ(uvcControlKindFromRawValue("backlight"), std::nullopt);
    EXPECT_EQ(uvcControlKindFromRawValue("backlightCompensation"),
              UVCControlKind::backlightCompensation);
    std::vector<std::string_view> names;
    for (auto kind : allUVCControlKinds) {
        names.push_back(cliName(kind));
    }
    // The order matters as well as the names, because the vectors are compared element by element.
    EXPECT_EQ(names, (std::vector<std::string_view>{"ae-mode", "exposure", "gain", "brightness",
                                                    "backlight"}));
}

TEST(UVCRequestCodec, EncodesAndDecodesTheWireBytes) {
    struct Case {
        UVCControlKind kind;
        std::int64_t value;
        Bytes bytes;
    };
    // Values go out little-endian in the width of their control: 1000 is 0x03E8 and becomes E8 03
    // 00 00 in four bytes. A value too wide is cut to its low bytes, not refused: 300 is 0x12C,
    // and the one-byte aeMode keeps 0x2C.
    const Case encodings[] = {
        {UVCControlKind::aeMode, 300, {0x2C}},
        {UVCControlKind::brightness, -1, {0xFF, 0xFF}},
        {UVCControlKind::exposureTimeAbsolute, 1000, {0xE8, 0x03, 0x00, 0x00}},
        {UVCControlKind::gain, 255, {0xFF, 0x00}},
    };
    for (const auto& c : encodings) {
        EXPECT_EQ(UVCRequestCodec::encode(c.value, c.kind), c.bytes) << c.value;
    }
    // The same bytes FF FF decode to -1 for brightness, which is signed, and to 65535 for gain,
    // which is not. Bytes beyond the control's width are ignored, so 01 02 03 gives 0x0201 for
    // gain.
    const Case decodings[] = {
        {UVCControlKind::brightness, -1, {0xFF, 0xFF}},
        {UVCControlKind::brightness, -32768, {0x00, 0x80}},
        {UVCControlKind::gain, 65535, {0xFF, 0xFF}},
        {UVCControlKind::gain, 0x0201, {0x01, 0x02, 0x03}},
        {UVCControlKind::exposureTimeAbsolute, 4294967295, {0xFF, 0xFF, 0xFF, 0xFF}},
        {UVCControlKind::aeMode, 8, {0x08}},
    };
    for (const auto& c : decodings) {
        EXPECT_EQ(UVCRequestCodec::decode(c.bytes, c.kind), c.value) << c.value;
    }
    auto oneByte = UVCRequestCodec::decode(Bytes{0x01}, UVCControlKind::gain);
    ASSERT_FALSE(oneByte);
    // A response shorter than the control is an error, never padded with zeros; the arguments are
    // the expected and the received byte count.
    EXPECT_EQ(oneByte.error(), UVCError::shortResponse(2, 1));
    EXPECT_EQ(oneByte.error().description(), "short UVC response (expected 2 bytes, got 1)");
    auto empty = UVCRequestCodec::decode(Bytes{}, UVCControlKind::aeMode);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), UVCError::shortResponse(1, 0));
}

TEST(UVCRequestCodec, RequestWordsAndErrorTexts) {
    auto get = UVCRequestCodec::get(UVCRequestCodec::getCur, UVCControlKind::gain, 3, 0);
    // The control's selector sits in the high byte of the value word, here 4 for gain. The index
    // word holds the entity in its high byte and the interface in its low byte, so unit 3 on
    // interface 0 is 0x0300.
    EXPECT_EQ(get, (UVCRequestCodec::Request{0xA1, 0x81, 4 * 256, 3 * 256, 2, std::nullopt}));
    auto set = UVCRequestCodec::set(-5, UVCControlKind::brightness, 2, 1);
    // Unit 2 on interface 1 gives index 0x0201. The value -5 is 0xFFFB in 16 bits, sent as FB FF.
    EXPECT_EQ(set, (UVCRequestCodec::Request{0x21, 0x01, 0x0200, 0x0201, 2, Bytes{0xFB, 0xFF}}));
    auto absent = get;
    auto emptyData = get;
    emptyData.data = Bytes{};
    // A request without data and one with an empty data block compare as different, so the
    // optional must not be collapsed into an empty vector.
    EXPECT_NE(absent, emptyData);

    EXPECT_EQ(UVCError::unsupportedControl(UVCControlKind::exposureTimeAbsolute).description(),
              "control 'exposure' is not supported by this camera");
    EXPECT_EQ(UVCError::deviceNotFound(0x14200000).description(),
              "no UVC camera at location 0x14200000");
    // Locations are padded to eight hex digits, so 0x1a prints as 0x0000001a.
    EXPECT_EQ(UVCError::deviceNotFound(0x1a).description(), "no UVC camera at location 0x0000001a");
    EXPECT_EQ(UVCError::transport("stalled").description(), "stalled");
    EXPECT_EQ(UVCError::exclusiveAccess().description(),
              "camera is exclusively held by another process");
}

// The worked example: configuration, interface association, the Video Control interface with
// its header, camera terminal and processing unit, then a streaming interface.
Bytes workedExample() {
    Bytes bytes = {0x09, 0x02, 0x00, 0x00, 0x02, 0x01, 0x00, 0x80, 0xFA,  // configuration
                   0x08, 0x0B, 0x00, 0x02, 0x0E, 0x03, 0x00, 0x00,        // association
                   0x09, 0x04, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x00,  // VC interface 0
                   0x0D, 0x24, 0x01, 0x10, 0x01, 0x4D, 0x00, 0x00, 0x6C, 0xDC, 0x02,
                   0x01, 0x01, 0x12, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x00, 0x00,  // camera terminal
                   0x0B, 0x24, 0x05, 0x02, 0x01, 0x00, 0x40, 0x02, 0x5B, 0x17, 0x00,  // unit 2
                   0x09, 0x04, 0x01, 0x00, 0x01, 0x0E, 0x02, 0x00, 0x00,  // VS interface 1
                   0x0E, 0x24, 0x01, 0x01, 0x4D, 0x00, 0x81, 0x00, 0x02, 0x00, 0x00,
                   0x00, 0x01, 0x00};
    const auto total = bytes.size();
    // The total length is filled in from the real size, low byte first: the descriptors add up to
    // 91 bytes, so these two become 5B 00. Adding or removing bytes above needs no change here.
    bytes[2] = std::uint8_t(total & 0xff);
    bytes[3] = std::uint8_t(total >> 8);
    return bytes;
}

// Read off the bytes above: interface 0, version 10 01 as 0x0110, camera terminal 1 with controls
// 0A 00 00, and processing unit 2 with controls 5B 17 as 0x175B.
const UVCControlLayout workedLayout{0, 0x0110, 1, 0x0A, 2, 0x175B};

TEST(UVCDescriptorParser, WorkedExample) {
    auto layouts = UVCDescriptorParser::parse(workedExample());
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0], workedLayout);
    EXPECT_EQ(UVCDescriptorParser::firstLayout(workedExample()), workedLayout);
}

// Subclass 1 is Video Control and 2 is Video Streaming; the parser starts a layout for the first
// and stops filling it at the second.
Bytes interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t subclass = 0x01) {
    return {0x09, 0x04, number, alternate, 0x01, 0x0E, subclass, 0x00, 0x00};
}
// A nonzero length replaces the true size in the first byte, which lets a case declare a
// descriptor that disagrees with its own control size.
Bytes cameraTerminal(std::uint8_t id, std::uint8_t controlSize, Bytes controls,
                     std::uint8_t length = 0) {
    Bytes d = {0,    0x24, 0x02, id,   0x01, 0x02, 0x00,       0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, controlSize};
    d.insert(d.end(), controls.begin(), controls.end());
    d[0] = length ? length : std::uint8_t(d.size());
    return d;
}
Bytes processingUnit(std::uint8_t id, std::uint8_t controlSize, Bytes controls) {
    Bytes d = {0, 0x24, 0x05, id, 0x01, 0x00, 0x40, controlSize};
    d.insert(d.end(), controls.begin(), controls.end());
    d[0] = std::uint8_t(d.size());
    return d;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(UVCDescriptorParser, EdgeCases) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<UVCControlLayout> layouts;
    };
    // With length 18, a terminal has room for three control bytes after its 15 fixed ones, so a
    // control size of 4 doesn't fit and terminal 3 takes the place. In the truncated case the last
    // descriptor claims 18 bytes but has 4, which ends the walk and keeps what was found. Control
    // masks hold 32 bits: of five bytes 01 02 03 84 FF the first four give 0x84030201.
    const Case cases[] = {
        {"empty", {}, {}},
        {"zero length", {0x00, 0x04, 0x00}, {}},
        {"length one", {0x01, 0x04}, {}},
        {"truncated descriptor keeps the layout",
         join({interface(0, 0), processingUnit(2, 2, {0x01, 0x02}), {0x12, 0x24, 0x02, 0x01}}),
         {{0, 0, std::nullopt, 0, 2, 0x0201}}},
        {"alternate setting 1", join({interface(0, 1), processingUnit(2, 2, {0x01, 0x00})}), {}},
        {"control size past the length, then a valid terminal",
         join({interface(0, 0), cameraTerminal(1, 4, {0x0A, 0x00, 0x00}, 18),
               cameraTerminal(3, 1, {0x02})}),
         {{0, 0, 3, 0x02, std::nullopt, 0}}},
        {"a streaming input terminal is ignored",
         join({interface(0, 0),
               {0x0F, 0x24, 0x02, 0x05, 0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x00}}),
         {{0, 0, std::nullopt, 0, std::nullopt, 0}}},
        {"control size 0 sets the entity",
         join({interface(0, 0), cameraTerminal(1, 0, {})}),
         {{0, 0, 1, 0, std::nullopt, 0}}},
        {"control size 5 reads four bytes",
         join({interface(0, 0), processingUnit(2, 5, {0x01, 0x02, 0x03, 0x84, 0xFF})}),
         {{0, 0, std::nullopt, 0, 2, 0x84030201}}},
        {"second terminal and unit ignored",
         join({interface(0, 0), cameraTerminal(1, 1, {0x0A}), cameraTerminal(4, 1, {0x02}),
               processingUnit(2, 1, {0x01}), processingUnit(5, 1, {0x02})}),
         {{0, 0, 1, 0x0A, 2, 0x01}}},
        {"descriptors after a streaming interface change nothing",
         join({interface(0, 0),
               {0x05, 0x24, 0x01, 0x10, 0x01},
               interface(1, 0, 0x02),
               {0x05, 0x24, 0x01, 0x00, 0x02},
               processingUnit(9, 1, {0xFF})}),
         {{0, 0x0110, std::nullopt, 0, std::nullopt, 0}}},
        {"two Video Control interfaces",
         join({interface(0, 0), interface(2, 0), processingUnit(3, 1, {0x01})}),
         {{0, 0, std::nullopt, 0, std::nullopt, 0}, {2, 0, std::nullopt, 0, 3, 0x01}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UVCDescriptorParser::parse(c.bytes), c.layouts) << c.name;
    }
    auto two = join({interface(0, 0), interface(2, 0), processingUnit(3, 1, {0x01})});
    // Interface 0 has neither a terminal nor a unit, so firstLayout passes over it and returns
    // interface 2, although parse lists both.
    EXPECT_EQ(UVCDescriptorParser::firstLayout(two),
              (UVCControlLayout{2, 0, std::nullopt, 0, 3, 0x01}));
    EXPECT_EQ(UVCDescriptorParser::firstLayout(interface(0, 0)), std::nullopt);
}

}  // namespace
}  // namespace lumetra
