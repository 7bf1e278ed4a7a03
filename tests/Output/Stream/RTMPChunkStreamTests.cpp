/*
 * Checks the RTMP chunk writer against hand-written wire bytes, and the chunk reader against both
 * such bytes and the writer's own output. Both sides keep state per chunk stream: a header may
 * leave out what the previous message on that stream already said, so the order of messages
 * through one writer or reader is part of what is tested. Cases that must not influence each other
 * get a fresh object. The later tests turn to input the reader must refuse and to how much
 * unfinished data it will hold.
 */
#include "Output/Stream/RTMPBytes.h"
#include "Output/Stream/RTMPChunkReader.h"
#include "Output/Stream/RTMPChunkWriter.h"

#include "BoundedMemory.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using ReadKind = RTMPChunkReader::ReadError::Kind;

// The parameters start with the chunk stream id, while RTMPMessage starts with the type, so the
// first two values swap places in the initializer. The payload is one repeated byte, since most
// tests here care about its length and not its content.
RTMPMessage message(std::uint16_t csid, std::uint8_t type, std::uint32_t stream,
                    std::uint32_t timestamp, std::size_t length, std::uint8_t fill = 0xAB) {
    return {type, csid, stream, timestamp, Bytes(length, fill)};
}

// Turns the result of be24 into Bytes so that concat can join it into a header; a length of 4
// becomes 00 00 04.
Bytes be24Bytes(std::size_t value) {
    const auto bytes = be24(std::uint32_t(value));
    return Bytes(bytes.begin(), bytes.end());
}

// A refusal by the writer is recorded as a test failure here, so callers can work with plain
// bytes. The writer is taken by reference because its memory of earlier headers must carry over
// from call to call.
Bytes written(RTMPChunkWriter& writer, const RTMPMessage& m) {
    auto bytes = writer.write(m);
    EXPECT_TRUE(bytes);
    return bytes.value_or(Bytes{});
}

TEST(RTMPChunkWriterTests, CompressesHeadersAgainstThePreviousMessage) {
    RTMPChunkWriter writer;
    // The first message on a chunk stream has nothing to be compressed against, so it gets the
    // full 12-byte header: basic header, timestamp, length, type and message stream id.
    EXPECT_EQ(written(writer, message(3, 20, 0, 0, 10)),
              concat({hex("03 000000 00000A 14 00000000"), Bytes(10, 0xAB)}));
    struct Step {
        const char* name;
        RTMPMessage message;
        Bytes header;
    };
    // The steps build on each other and cannot be reordered: each header depends on the message
    // before it. The second, at 50 ms after 40 ms, carries the delta 10 (00000A), while the third
    // goes back to 20 ms, which no delta can express, and so carries the absolute time 000014.
    const Step steps[] = {
        {"same shape, 40 ms later: fmt 2", message(3, 20, 0, 40, 10), hex("83 000028")},
        {"another length: fmt 1", message(3, 20, 0, 50, 12), hex("43 00000A 00000C 14")},
        {"back in time: fmt 0", message(3, 20, 0, 20, 12), hex("03 000014 00000C 14 00000000")},
        {"another stream: fmt 0, little-endian id", message(3, 20, 1, 30, 12),
         hex("03 00001E 00000C 14 01000000")},
    };
    for (const auto& step : steps) {
        Bytes bytes = written(writer, step.message);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(step.header.size())),
                  step.header)
            << step.name;
        // The total size shows that the payload follows the header directly, with no continuation
        // header in between.
        EXPECT_EQ(bytes.size(), step.header.size() + step.message.payload.size()) << step.name;
    }
}

TEST(RTMPChunkWriterTests, SplitsPayloadsWithOneByteContinuations) {
    RTMPChunkWriter writer;
    writer.chunkSize = 4096;
    Bytes bytes = written(writer, message(6, 9, 1, 0, 9000));
    // 9000 bytes split into 4096 + 4096 + 808, with a 12-byte header in front and one byte before
    // each later chunk. That byte is 0xC6: format 3 in the top two bits, chunk stream 6 below.
    ASSERT_EQ(bytes.size(), 12 + 4096 + 1 + 4096 + 1 + 808u);
    EXPECT_EQ(bytes[12 + 4096], 0xC6);
    EXPECT_EQ(bytes[12 + 4096 + 1 + 4096], 0xC6);
}

TEST(RTMPChunkWriterTests, ExtendedTimestampsAreRepeatedOnEveryContinuation) {
    RTMPChunkWriter writer;
    // 0xFFFFFF in the three-byte field marks that the real timestamp follows in four more bytes,
    // so this value itself already needs the long form and the header grows to 16 bytes. One less,
    // 0xFFFFFE, still fits the short form.
    Bytes big = written(writer, message(4, 8, 1, 0xFFFFFF, 200));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 16), hex("04 FFFFFF 0000C8 08 01000000 00FFFFFF"));
    EXPECT_EQ(Bytes(big.begin() + 16 + 128, big.begin() + 16 + 128 + 5), hex("C4 00FFFFFF"));
    EXPECT_EQ(big.size(), 16 + 128 + 5 + 72u);
    RTMPChunkWriter other;
    Bytes below = written(other, message(4, 8, 1, 0xFFFFFE, 4));
    EXPECT_EQ(Bytes(below.begin(), below.begin() + 12), hex("04 FFFFFE 000004 08 01000000"));
}

TEST(RTMPChunkWriterTests, BasicHeaderFormsAndTheLengthLimit) {
    // Ids up to 63 fit in the first byte. From 64 to 319 a second byte holds the id minus 64, and
    // from 320 two bytes hold it with the low byte first: 320 - 64 = 256 gives 00 01.
    EXPECT_EQ(rtmpBasicHeader(0, 63), hex("3F"));
    EXPECT_EQ(rtmpBasicHeader(0, 64), hex("00 00"));
    EXPECT_EQ(rtmpBasicHeader(0, 319), hex("00 FF"));
    EXPECT_EQ(rtmpBasicHeader(0, 320), hex("01 00 01"));
    EXPECT_EQ(rtmpBasicHeader(3, 6), hex("C6"));
    const auto b24 = be24(0x12345678);
    EXPECT_EQ(Bytes(b24.begin(), b24.end()), hex("34 56 78"));

    RTMPChunkWriter writer;
    // One byte more than the 24-bit length field can express, whose largest value is 16777215.
    auto refused = writer.write(message(6, 9, 1, 0, 16 * 1024 * 1024));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "payloadTooLarge(16777216)");
    // A refused message leaves no header behind: the next one still starts with fmt 0.
    EXPECT_EQ(written(writer, message(6, 9, 1, 0, 1))[0], 0x06);
}

TEST(RTMPChunkReaderTests, ReadsWhatTheWriterWritesInAnyPieces) {
    RTMPChunkWriter writer;
    // The list covers a compressed header, payloads over several chunks, a delta of 6 across the
    // extended timestamp limit, all three basic header sizes, an empty payload, a last chunk of a
    // single byte (129 = 128 + 1) and a step back in time.
    const std::vector<RTMPMessage> messages = {
        message(3, 20, 0, 0, 10),         message(3, 20, 0, 40, 10),
        message(3, 20, 0, 45, 300),       message(4, 8, 1, 0xFFFFFF, 300),
        message(4, 8, 1, 0x1000005, 300), message(64, 18, 1, 7, 0),
        message(320, 18, 7, 9, 129),      message(3, 20, 0, 1, 5),
    };
    Bytes stream;
    for (const auto& m : messages) {
        stream = concat({stream, written(writer, m)});
    }
    // Pieces of 1 cut inside every multi-byte header field, while 100000 exceeds the whole stream
    // and delivers it in one call. The reader has to keep partial headers and payloads between
    // calls.
    for (std::size_t piece : {1u, 2u, 13u, 128u, 100000u}) {
        RTMPChunkReader reader;
        std::vector<RTMPMessage> read;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t end = std::min(stream.size(), at + piece);
            auto out = reader.feed(std::span(stream).subspan(at, end - at));
            ASSERT_TRUE(out) << out.error().description();
            read.insert(read.end(), out->begin(), out->end());
        }
        EXPECT_EQ(read, messages) << "pieces of " << piece;
        // Once the last message is complete, nothing may remain counted as unfinished.
        EXPECT_EQ(reader.heldBytes(), 0u);
    }
}

TEST(RTMPChunkReaderTests, InterleavedChunkStreamsAndSetChunkSize) {
    // Two messages of 200 bytes on csids 4 and 6, chunk by chunk.
    Bytes first(200, 0x44);
    Bytes second(200, 0x66);
    const Bytes bytes = concat({
        hex("04 000000 0000C8 08 01000000"),
        Bytes(first.begin(), first.begin() + 128),
        hex("06 000000 0000C8 09 01000000"),
        Bytes(second.begin(), second.begin() + 128),
        hex("C4"),
        Bytes(first.begin() + 128, first.end()),
        hex("C6"),
        Bytes(second.begin() + 128, second.end()),
    });
    RTMPChunkReader reader;
    auto read = reader.feed(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].payload, first);
    EXPECT_EQ((*read)[1].payload, second);

    struct Case {
        Bytes payload;
        std::int32_t chunkSize;
    };
    // The top bit of the size is ignored (80 00 10 00 gives 4096), zero is raised to 1, and a
    // payload shorter than four bytes leaves the default of 128. In each case the message itself
    // is still handed to the caller.
    for (const auto& c :
         {Case{hex("80 00 10 00"), 4096}, Case{hex("00 00 00 00"), 1}, Case{hex("00 10"), 128}}) {
        RTMPChunkReader sized;
        auto out = sized.feed(
            concat({hex("02 000000"), be24Bytes(c.payload.size()), hex("01 00000000"), c.payload}));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), 1u);
        EXPECT_EQ(sized.chunkSize(), c.chunkSize);
    }
}

TEST(RTMPChunkReaderTests, MessagesCompleteOnTheirLastByteAndFmt3StartsContinueTheClock) {
    // fmt 0 at 1000 with delta 0, then fmt 2 with delta 40, then a fmt 3 start: +40 again.
    const Bytes bytes = concat(
        {hex("03 0003E8 000002 14 00000000 AA BB"), hex("83 000028 CC DD"), hex("C3 EE FF")});
    RTMPChunkReader reader;
    std::vector<RTMPMessage> read;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto out = reader.feed(std::span(bytes).subspan(i, 1));
        ASSERT_TRUE(out);
        // The first message ends at byte 13 (12 header bytes and 2 of payload), the second 6 bytes
        // later at 19, the third 3 bytes later at 22. No message may appear before its last byte,
        // nor wait for the byte after it.
        const bool last = i == 13 || i == 19 || i == 22;
        EXPECT_EQ(out->size(), last ? 1u : 0u) << "byte " << i;
        read.insert(read.end(), out->begin(), out->end());
    }
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].timestamp, 1000u);
    EXPECT_EQ(read[1].timestamp, 1040u);
    EXPECT_EQ(read[2].timestamp, 1080u);
    EXPECT_EQ(read[2].payload, hex("EE FF"));
    // A new chunk size applies to the very next chunk, already waiting in the same feed.
    RTMPChunkReader sized;
    // The new size is 256, so the 200 bytes arrive as one chunk. A reader still using 128 would
    // take the 129th payload byte for a chunk header.
    auto both = sized.feed(concat({hex("02 000000 000004 01 00000000 00 00 01 00"),
                                   hex("04 000000 0000C8 08 01000000"), Bytes(200, 1)}));
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[1].payload.size(), 200u);
}

TEST(RTMPChunkReaderTests, ProtocolErrorsCarryTheirChunkStream) {
    struct Case {
        const char* name;
        Bytes bytes;
        RTMPChunkReader::ReadError error;
    };
    // In the three-byte form C0 FF reads as 0xFFC0 = 65472, plus 64 is 65536. The 65599 case ends
    // right after its basic header, so the refusal may not wait for the rest of the header.
    const Case cases[] = {
        {"fmt 1 first", hex("45 000000 000001 08 00"), {ReadKind::missingPreviousHeader, 5}},
        {"fmt 3 first", hex("C7 00"), {ReadKind::missingPreviousHeader, 7}},
        {"fmt 0 inside a message",
         concat({hex("04 000000 0000C8 08 01000000"), Bytes(128, 0),
                 hex("04 000000 000001 08 01000000 00")}),
         {ReadKind::headerInsideMessage, 4}},
        // The three-byte form reaches 65599; what lies above 65535 is refused.
        {"csid 65536",
         hex("01 C0 FF 000000 000001 08 00000000 00"),
         {ReadKind::chunkStreamIDTooLarge, 65536}},
        {"csid 65599", hex("01 FF FF"), {ReadKind::chunkStreamIDTooLarge, 65599}},
    };
    for (const auto& c : cases) {
        RTMPChunkReader reader;
        auto out = reader.feed(c.bytes);
        ASSERT_FALSE(out) << c.name;
        EXPECT_EQ(out.error(), c.error) << c.name << ": " << out.error().description();
    }
    EXPECT_EQ((RTMPChunkReader::ReadError{ReadKind::missingPreviousHeader, 5}).description(),
              "missingPreviousHeader(5)");
}

// A server declaring 16 MiB messages on 1,000 chunk streams, one chunk each, runs into the
// hold limit instead of the reader reserving 16 GiB.
TEST(RTMPChunkReaderTests, UnfinishedMessagesHoldAtMost16MiB) {
    // Feeds one 128-byte chunk per stream, each declaring 0xFFFFFF bytes, and returns the first
    // error. The held amount is checked after every accepted chunk, so the limit must hold all
    // along and not just at the end.
    auto declare = [](RTMPChunkReader& reader) {
        for (std::uint32_t csid = 64; csid < 1064; ++csid) {
            const Bytes chunk = concat({rtmpBasicHeader(0, std::uint16_t(csid)),
                                        hex("000000 FFFFFF 09 01000000"), Bytes(128, 0)});
            auto out = reader.feed(chunk);
            if (!out) {
                return out.error();
            }
            EXPECT_LE(reader.heldBytes(), RTMPChunkReader::maximumUnfinishedBytes);
        }
        return RTMPChunkReader::ReadError{};
    };
    RTMPChunkReader reader;
    const auto error = declare(reader);
    EXPECT_EQ(error.kind, ReadKind::unfinishedMessagesTooLarge);
    // Streams 64 to 319 are accepted and the 257th, 320, is refused, although only 128 payload
    // bytes came on each.
    EXPECT_EQ(error.chunkStreamID, 64u + 256u) << "256 streams of 64 KiB fill the 16 MiB";
    if (testing::memoryLimitsApply) {
        EXPECT_TRUE(testing::holdsWithin64MiB([&] {
            // The outer reader cannot be used again: it still has an unfinished message on stream
            // 64, where a new format 0 header would be a different error.
            RTMPChunkReader fresh;
            return declare(fresh).kind == ReadKind::unfinishedMessagesTooLarge;
        }));
    }
    // One message of the largest size still reads.
    RTMPChunkWriter writer;
    writer.chunkSize = 65536;
    RTMPChunkReader large;
    // The reader must learn the chunk size 65536 (00 01 00 00) before the message arrives, because
    // the writer's chunkSize is set directly and announces nothing.
    auto header = large.feed(concat({hex("02 000000 000004 01 00000000 00 01 00 00")}));
    ASSERT_TRUE(header);
    auto out = large.feed(written(writer, message(6, 9, 1, 0, RTMPChunkWriter::maximumPayload)));
    ASSERT_TRUE(out) << out.error().description();
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0].payload.size(), RTMPChunkWriter::maximumPayload);
}

}  // namespace
}  // namespace lumetra
