/*
 * Builds small MP4 box trees in memory and checks which declared sample counts and table sizes are
 * refused. The helpers nest: words make a payload, a payload becomes a box, and boxes are wrapped
 * until a table sits where a track keeps it. A check gets either the bytes alone or a reader that
 * pretends the file is far longer, which separates limits set by the file's size from fixed caps.
 * Generated movies show that ordinary files pass, and a patched one that probing and opening for
 * playback also refuse it.
 */
#include "Platform/Media/MP4SampleBounds.h"

#include "Platform/Media/MP4FileProbe.h"
#include "Platform/Media/VideoFileDecoder.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as MP4 stores its numbers: 0x200 is appended as 00 00 02 00. The
// shift is signed so that the loop can end below zero.
void put32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(std::uint8_t(value >> shift));
    }
}

// The size field counts its own four bytes and the four of the type, hence the 8: a payload of 28
// bytes gives a box of 36. The type must have at least four characters, of which the first four
// are copied.
Bytes box(const char* type, const Bytes& payload) {
    Bytes bytes;
    put32(bytes, std::uint32_t(payload.size() + 8));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (auto value : values) {
        put32(bytes, value);
    }
    return bytes;
}

// The left side is taken by value, so joining two boxes leaves the caller's bytes as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes sampleTable(const Bytes& stbl) {
    return box("moov", box("trak", box("mdia", box("minf", box("stbl", stbl)))));
}

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes, then as many zero bytes as it takes to be `size` long (never stored).
std::optional<std::string> checkAsLong(const Bytes& bytes, std::uint64_t size) {
    // The reader returns how many bytes it filled: fewer than asked for when the range crosses the
    // end, and 0 when it starts at or past it. This lets a case claim 1 GiB without allocating it.
    return MP4SampleBounds::check(size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::size_t count = 0;
        for (; count < into.size() && offset + count < size; ++count) {
            const auto at = offset + count;
            into[count] = at < bytes.size() ? bytes[at] : 0;
        }
        return count;
    });
}

TEST(MP4SampleBounds, TakesRealFilesAndWhatIsNoBoxStructure) {
    const std::filesystem::path files[] = {
        testing::cachedMP4({}),
        testing::cachedMP4({.audio = true}),
        testing::cachedMP4({.seconds = 2, .fragmentSeconds = 0.5}),
    };
    for (const auto& file : files) {
        EXPECT_EQ(MP4SampleBounds::check(readFile(file)), std::nullopt) << file;
        EXPECT_EQ(MP4SampleBounds::checkFile(file), std::nullopt) << file;
    }
    // Bytes that form no boxes, and no bytes at all, are not refused here: nullopt means only that
    // no excessive table was found.
    const std::string text = "not a movie at all, only some text of some length";
    EXPECT_EQ(MP4SampleBounds::check(Bytes(text.begin(), text.end())), std::nullopt);
    EXPECT_EQ(MP4SampleBounds::check(Bytes{}), std::nullopt);
}

TEST(MP4SampleBounds, RefusesTablesBeyondTheirBoxTheFileOrTheCap) {
    const std::uint64_t big = std::uint64_t{1} << 30;
    struct Case {
        const char* label;
        Bytes file;
        std::uint64_t size;  // 0: the bytes' own
        bool refused;
    };
    // The words are version and flags, the constant sample size, the count, then one size per
    // sample. A constant size of 0 means the sizes are listed; with any other value no list
    // follows, so a tiny box can declare millions of samples.
    const Bytes fourSamples = box("stsz", words({0, 0, 4, 10, 10, 10, 10}));
    // The same kind of table can pass or fail by file size: 85 million samples of 1 byte cannot
    // lie in a file of under 100 bytes, while 1 million fit in 1 GiB. In a "trun" the flag 0x200
    // says that each sample's size is listed, so 1000 samples with a single size word overrun the
    // box.
    const Case cases[] = {
        {"sample sizes that fit", sampleTable(fourSamples), 0, false},
        {"constant size, 85 million samples", sampleTable(box("stsz", words({0, 1, 85'000'000}))),
         0, true},
        {"constant size, within a large file", sampleTable(box("stsz", words({0, 1, 1'000'000}))),
         big, false},
        {"beyond the cap in a large file",
         sampleTable(box("stsz", words({0, 1, std::uint32_t(MP4SampleBounds::kMaxSamples + 1)}))),
         big, true},
        {"size table shorter than its count", sampleTable(box("stsz", words({0, 0, 1000, 1}))), big,
         true},
        {"compact sizes shorter than their count",
         sampleTable(box("stz2", words({0, 16, 1000, 1}))), big, true},
        {"chunk offsets beyond the box", sampleTable(box("stco", words({0, 1'000'000, 0}))), big,
         true},
        {"chunk table beyond the box", sampleTable(box("stsc", words({0, 5, 1, 1, 1}))), big, true},
        {"sample groups beyond the box",
         sampleTable(box("sbgp", words({0x01000000, 0x72617020, 0, 1'000'000, 1, 1}))), big, true},
        {"sample groups that fit", sampleTable(box("sbgp", words({0, 0x72617020, 1, 4, 1}))), 0,
         false},
        {"two tracks add up",
         sampleTable(box("stsz", words({0, 1, 5'000'000}))) +
             sampleTable(box("stsz", words({0, 1, 5'000'000}))),
         big, true},
        {"fragment run beyond its box",
         box("moof", box("traf", box("trun", words({0x200, 1000, 1})))), big, true},
        {"fragment run of default sizes beyond the file",
         box("moof", box("traf", box("trun", words({0, 85'000'000})))), 0, true},
        {"fragment run that fits", box("moof", box("traf", box("trun", words({0x200, 2, 5, 5})))),
         0, false},
        {"boxes nested too deep",
         box("moov",
             box("trak",
                 box("trak",
                     box("trak",
                         box("trak",
                             box("trak",
                                 box("trak", box("trak", box("trak", box("trak", Bytes{})))))))))),
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto refused =
            c.size == 0 ? MP4SampleBounds::check(c.file) : checkAsLong(c.file, c.size);
        EXPECT_EQ(refused.has_value(), c.refused) << refused.value_or("");
    }
}

TEST(MP4SampleBounds, RefusesAMetadataBoxBeyondItsCap) {
    Bytes header;
    // A size field of 1 says that the real size follows the type as a 64-bit number, written here
    // as a high word of 0 and a low word.
    put32(header, 1);
    header.insert(header.end(), {'m', 'o', 'o', 'v'});
    put32(header, 0);
    // The long header takes 16 bytes, so 17 more than the cap leaves a payload one byte beyond it.
    put32(header, std::uint32_t(MP4SampleBounds::kMaxMetadataBytes + 17));
    const auto refused = checkAsLong(header, std::uint64_t{1} << 30);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("\"moov\" box"), std::string::npos);
}

// A constant-size "stsz" declaring 85 million samples once made the demuxer build a 2 GB
// index; probe, recovery and playback now refuse the file before the demuxer reads it.
TEST(MP4SampleBounds, ProbeAndPlaybackRefuseAFileThatDeclaresTooManySamples) {
    testing::TempDir dir;
    // The patch is made in a copy in the temporary directory, so the cached movies that other
    // tests read stay unchanged.
    const auto hostile = testing::copyMP4({}, dir / "hostile.mp4");
    testing::patchSampleSizes(hostile, 1, 85'000'000);
    const auto refused = MP4SampleBounds::checkFile(hostile);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("85000000 samples"), std::string::npos) << *refused;
    EXPECT_FALSE(MP4FileProbe::probe(hostile));
    auto decoder = VideoFileDecoder::open(hostile);
    ASSERT_FALSE(decoder);
    // Probing only gives no result, while opening a decoder also says why: the file could be read
    // but not decoded.
    EXPECT_EQ(decoder.error().kind, MediaDecodeError::Kind::undecodable);
}

}  // namespace
}  // namespace lumetra
