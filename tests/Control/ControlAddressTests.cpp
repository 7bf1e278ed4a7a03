/*
 * Checks the dotted text form of control addresses in both directions. Parsing trims the text,
 * splits it into segments and gives a typed address, or nullopt when the form is not known; wire
 * writes the address back as text. The factory functions build the expected values, so a parsed
 * address and a built one must be equal and also hash alike when used as map keys.
 */
#include "Control/ControlAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumetra {
namespace {

using Kind = ControlAddress::Kind;

TEST(ControlAddress, ParsesEachFormAndWritesItsWireText) {
    struct Case {
        std::string text;
        std::optional<ControlAddress> address;
        std::string wire;
    };
    // An empty wire column means the text comes back unchanged. The last two rows have spaces
    // around the address, including multi-byte UTF-8 ones, and these are trimmed at both ends.
    const std::vector<Case> cases{
        {"pipeline.bpm", ControlAddress::pipelineBpm(), "pipeline.bpm"},
        {"pipeline.blackout", ControlAddress::pipelineKey("blackout"), "pipeline.blackout"},
        {"style.mono.enabled", ControlAddress::styleEnabled("mono"), "style.mono.enabled"},
        {"style.mono.grain", ControlAddress::styleParam("mono", "grain"), "style.mono.grain"},
        {"effect.trails.enabled", ControlAddress::effectEnabled("trails"), ""},
        {"effect.trails.decay", ControlAddress::effectParam("trails", "decay"), ""},
        {"visual.bands.enabled", ControlAddress::visualEnabled("bands"), ""},
        {"visual.media-a1_b2.gain", ControlAddress::visualParam("media-a1_b2", "gain"), ""},
        {"camera.camera-1712.paused", ControlAddress::cameraPaused("camera-1712"), ""},
        {"camera.active", ControlAddress::cameraActive(), ""},
        {"camera.program", ControlAddress::cameraProgram(), ""},
        {"template.not-a-uuid", ControlAddress::template_("not-a-uuid"), ""},
        {" \t pipeline.bpm\r\n", ControlAddress::pipelineBpm(), "pipeline.bpm"},
        {"\xE3\x80\x80style.a.b\xC2\xA0", ControlAddress::styleParam("a", "b"), "style.a.b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ControlAddress::parse(c.text);
        // A fatal check, since the lines below dereference the parsed address.
        ASSERT_EQ(parsed, c.address);
        const std::string wire = c.wire.empty() ? c.text : c.wire;
        EXPECT_EQ(parsed->wire(), wire);
        // The written text must parse to the same address, so it can be stored or sent and read
        // back without loss.
        EXPECT_EQ(ControlAddress::parse(parsed->wire()), parsed);
    }
}

TEST(ControlAddress, RefusesEverythingElse) {
    // Covers too few and too many segments, unknown or wrongly cased first words, empty segments
    // from a leading, trailing or doubled dot, and characters outside the segment alphabet. Space
    // is trimmed only at the ends, so the tab inside the last text makes it invalid.
    for (const std::string text : {
             "",
             "   ",
             "pipeline",
             "pipeline.bpm.x",
             "pipeline.blackout.x",
             "style.mono",
             "style.mono.grain.x",
             "visual.bands",
             "effect",
             "camera.x",
             "camera.active.x",
             "camera.cam.pausedx",
             "camera.cam.muted",
             "template",
             "template.a.b",
             "Pipeline.bpm",
             "STYLE.a.b",
             "other.a.b",
             ".pipeline.bpm",
             "pipeline.bpm.",
             "style..b",
             "camera.clip:1.paused",
             "style.a b.c",
             "style.a.b\xC3\xA9",
             "pipeline.b\tpm",
         }) {
        EXPECT_EQ(ControlAddress::parse(text), std::nullopt) << text;
    }
    // A parameter named "enabled" is never a parameter: that segment is the switch.
    EXPECT_EQ(ControlAddress::parse("style.a.enabled")->kind(), Kind::styleEnabled);
}

TEST(ControlAddress, AllowsTwoHundredFiftySixBytesAfterTrimming) {
    const std::string head = "visual.";
    // The head takes 7 bytes and the tail 2, so 247 letters fill the text to exactly 256.
    const std::string at256 = head + std::string(256 - head.size() - 2, 'a') + ".b";
    ASSERT_EQ(at256.size(), 256u);
    // With the outer spaces the text is 259 bytes long and still accepted, so the limit applies
    // after trimming.
    EXPECT_TRUE(ControlAddress::parse("  " + at256 + "\n").has_value());
    // One more letter makes 257 bytes, with nothing to trim.
    EXPECT_FALSE(ControlAddress::parse(head + "a" + at256.substr(head.size())).has_value());
}

TEST(ControlAddress, SegmentsAreASCIILettersDigitsDashAndUnderscore) {
    // Takes both ends of the upper-case, lower-case and digit ranges by turns, plus the two
    // allowed signs.
    EXPECT_TRUE(ControlAddress::isValidSegment("Az09-_"));
    for (const char* text : {"", "a.b", "a:b", "a b", "caf\xC3\xA9", "a+b"}) {
        EXPECT_FALSE(ControlAddress::isValidSegment(text)) << text;
    }
}

TEST(ControlAddress, EqualAddressesKeyOneEntry) {
    std::unordered_map<ControlAddress, int> values;
    values[*ControlAddress::parse("style.a.b")] = 1;
    values[*ControlAddress::parse(" style.a.b ")] = 2;
    values[*ControlAddress::parse("effect.a.b")] = 3;
    values[*ControlAddress::parse("style.a.enabled")] = 4;
    // Four writes leave three entries, because the second text trims to the same address as the
    // first. The effect entry has the same names but another kind, so it stays separate.
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(values[ControlAddress::styleParam("a", "b")], 2);
    // Joined together, both pairs read "abc", so the two names must be compared one by one.
    EXPECT_NE(ControlAddress::styleParam("ab", "c"), ControlAddress::styleParam("a", "bc"));
}

}  // namespace
}  // namespace lumetra
