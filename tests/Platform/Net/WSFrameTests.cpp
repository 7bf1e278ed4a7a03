/*
 * Runs the WebSocket framing and handshake code against bytes and header texts whose right reading
 * is known in advance. clientFrame is a second encoder, separate from WSFrameWriter: parser tests
 * feed its output to WSFrameParser, and writer tests compare the writer's bytes with it or send
 * their payloads through it. The parser takes its input as coming from a client, and so masked,
 * unless the call names WSFrameSender::server. Most tests assert the result's kind before they
 * look at its payload or close code. The tests share no state, so they can run in any order.
 */
#include "Platform/Net/WSFrameParser.h"
#include "Platform/Net/WSFrameWriter.h"
#include "Platform/Net/WSHandshake.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Kind = WSFrameParseResult::Kind;

// A client frame: first byte as given, masked with a fixed key unless told otherwise, its
// length in the form asked for (7, 16 or 64 bits).
std::vector<std::uint8_t> clientFrame(std::uint8_t first, const std::vector<std::uint8_t>& payload,
                                      int lengthBits = 0, bool masked = true) {
    std::vector<std::uint8_t> frame{first};
    const std::uint8_t mask = masked ? 0x80 : 0;
    const std::uint64_t length = payload.size();
    // Zero picks the shortest form that holds the length. A caller passes 16 or 64 to force a
    // longer form than needed, which the length tests rely on.
    if (lengthBits == 0) {
        lengthBits = length <= 125 ? 7 : length <= 0xFFFF ? 16 : 64;
    }
    if (lengthBits == 7) {
        // The length shares its byte with the mask bit, so this form holds only up to 125; forcing
        // 7 bits on a longer payload would write a marker value or run into the mask bit.
        frame.push_back(std::uint8_t(mask | length));
    } else if (lengthBits == 16) {
        // 126 in the length place says that two length bytes follow, high byte first: 300 becomes
        // 0x01, 0x2C.
        frame.push_back(mask | 126);
        frame.push_back(std::uint8_t(length >> 8));
        frame.push_back(std::uint8_t(length));
    } else {
        frame.push_back(mask | 127);
        // 127 announces eight length bytes, again from the highest down, so 65536 is written as
        // five zeros, then 1, 0, 0.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(std::uint8_t(length >> shift));
        }
    }
    const std::uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked) {
        frame.insert(frame.end(), key, key + 4);
    }
    // The key repeats every four bytes, counted from the start of the payload and not of the
    // frame. With this key 'H' (0x48) goes out as 0x48 ^ 0x37 = 0x7F, and the fifth byte uses 0x37
    // again.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
    }
    return frame;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(WSFrameParser, EveryLengthFormGivesTheSamePayload) {
    const auto payload = bytesOf("Hello");
    // Five bytes fit the 7-bit form, so the other two are longer than needed and the parser must
    // still take them. With the four key bytes the frames are 11, 13 and 19 bytes long.
    for (const int bits : {7, 16, 64}) {
        const auto frame = clientFrame(0x81, payload, bits);
        const auto result = WSFrameParser::parse(frame);
        ASSERT_EQ(result.kind, Kind::frame) << bits;
        EXPECT_EQ(result.frameKind, WSFrameKind::text);
        EXPECT_EQ(result.payload, payload);
        EXPECT_EQ(result.consumed, frame.size());
        // Every shorter prefix waits for more.
        for (std::size_t cut = 0; cut < frame.size(); ++cut) {
            // The cuts start at zero, so an empty buffer counts as an unfinished frame too, and
            // they fall inside the length bytes and the key as well as the payload.
            EXPECT_EQ(WSFrameParser::parse(std::span(frame).first(cut)).kind, Kind::needMore);
        }
    }
}

TEST(WSFrameParser, TwoFramesInOneBufferComeOutInTurn) {
    auto buffer = clientFrame(0x89, bytesOf("abc"));
    const auto second = clientFrame(0x82, {1, 2});
    buffer.insert(buffer.end(), second.begin(), second.end());
    // The buffer holds 17 bytes, of which the ping takes 2 + 4 + 3 = 9. The parser must stop there
    // and report 9 as consumed, since the next call starts at that offset.
    const auto ping = WSFrameParser::parse(buffer);
    ASSERT_EQ(ping.kind, Kind::frame);
    EXPECT_EQ(ping.frameKind, WSFrameKind::ping);
    const auto binary = WSFrameParser::parse(std::span(buffer).subspan(ping.consumed));
    ASSERT_EQ(binary.kind, Kind::frame);
    EXPECT_EQ(binary.frameKind, WSFrameKind::binary);
    EXPECT_EQ(binary.payload, (std::vector<std::uint8_t>{1, 2}));
}

TEST(WSFrameParser, LengthCapIsDecidedFromTheHeaderAlone) {
    // 1048576 bytes is the largest payload accepted; the cap itself still passes.
    std::vector<std::uint8_t> largest(1048576, 'a');
    EXPECT_EQ(WSFrameParser::parse(clientFrame(0x81, largest, 64)).kind, Kind::frame);

    // Only the 10 header bytes of a frame one byte over the cap.
    std::vector<std::uint8_t> over = {0x81, 0xFF, 0, 0, 0, 0, 0, 0x10, 0, 1};
    // The eight length bytes read 0x100001, or 1048577. Neither key nor payload has arrived, yet
    // the answer is an error and not needMore, so a reader need not buffer a frame that will be
    // refused.
    auto result = WSFrameParser::parse(over);
    ASSERT_EQ(result.kind, Kind::protocolError);
    EXPECT_EQ(result.closeCode, 1009);
    EXPECT_EQ(result.reason, "frame too large");

    // A 64-bit length may not have its top bit set. This one is also far over the cap, so the
    // expected 1002 in place of 1009 fixes which check comes first.
    std::vector<std::uint8_t> topBit = {0x81, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1};
    result = WSFrameParser::parse(topBit);
    ASSERT_EQ(result.kind, Kind::protocolError);
    EXPECT_EQ(result.closeCode, 1002);
    EXPECT_EQ(result.reason, "invalid frame length");
}

TEST(WSFrameParser, ProtocolErrorsCloseWithTheirCodes) {
    const std::vector<std::uint8_t> small = bytesOf("x");
    // 0xC3 opens a two-byte character, but 0x28 is no continuation byte.
    std::vector<std::uint8_t> invalidText = {0xC3, 0x28};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::uint16_t code;
    };
    // The first byte holds FIN in its top bit, three reserved bits and the opcode in the low four.
    // Fragments get 1003 because the parser takes whole messages only, while other breaches of the
    // framing get 1002. Bad UTF-8 gives 1007 in a text frame but 1002 in a close reason. Close
    // codes are two bytes, high first: 0x03ED is 1005 and 0x03E7 is 999.
    const std::vector<Case> cases = {
        {"text without FIN", clientFrame(0x01, small), 1003},
        {"continuation", clientFrame(0x80, small), 1003},
        {"unmasked", clientFrame(0x81, small, 0, false), 1002},
        {"reserved bit", clientFrame(0xC1, small), 1002},
        {"reserved data opcode", clientFrame(0x83, small), 1002},
        {"reserved control opcode", clientFrame(0x8B, small), 1002},
        {"ping without FIN", clientFrame(0x09, small), 1002},
        {"ping over 125 bytes", clientFrame(0x89, std::vector<std::uint8_t>(126, 'p')), 1002},
        {"text not UTF-8", clientFrame(0x81, invalidText), 1007},
        {"close of one byte", clientFrame(0x88, {0x03}), 1002},
        {"close code 1005", clientFrame(0x88, {0x03, 0xED}), 1002},
        {"close code 999", clientFrame(0x88, {0x03, 0xE7}), 1002},
        {"close reason not UTF-8", clientFrame(0x88, {0x03, 0xE8, 0xFF}), 1002},
    };
    for (const auto& c : cases) {
        const auto result = WSFrameParser::parse(c.frame);
        ASSERT_EQ(result.kind, Kind::protocolError) << c.name;
        EXPECT_EQ(result.closeCode, c.code) << c.name;
    }
    // Valid close frames: empty, a code alone, a code with a reason.
    for (const auto& payload : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x03, 0xE8},
                                std::vector<std::uint8_t>{0x0F, 0xA0, 'o', 'k'}}) {
        // The codes here are 0x03E8 = 1000 and 0x0FA0 = 4000. An empty payload is valid, whereas
        // the single byte in the cases above is half a code.
        const auto result = WSFrameParser::parse(clientFrame(0x88, payload));
        ASSERT_EQ(result.kind, Kind::frame);
        EXPECT_EQ(result.frameKind, WSFrameKind::close);
    }
}

TEST(WSFrameWriter, LengthsUseTheShortestForm) {
    struct Case {
        std::size_t length;
        std::size_t header;
    };
    // The lengths stand on both sides of each change of form: 125 is the last to fit the second
    // byte, 65535 the last to fit two extra bytes. Server frames carry no key, so the headers are
    // 2, 4 or 10 bytes.
    for (const auto& c :
         {Case{0, 2}, Case{125, 2}, Case{126, 4}, Case{65535, 4}, Case{65536, 10}}) {
        const std::vector<std::uint8_t> payload(c.length, 'x');
        const auto frame = WSFrameWriter::encodeFrame(WSFrameWriter::textOpcode, payload);
        ASSERT_EQ(frame.size(), c.header + c.length);
        EXPECT_EQ(frame[0], 0x81);
        EXPECT_EQ(frame[1] & 0x80, 0) << "never masked";
        // A client's masked copy of the frame parses back to the same payload.
        std::vector<std::uint8_t> asClient = clientFrame(0x81, payload);
        EXPECT_EQ(WSFrameParser::parse(asClient).payload, payload);
    }
}

TEST(WSFrameWriter, CloseReasonIsCutAtACharacterBoundary) {
    std::string reason;
    for (int i = 0; i < 100; ++i) {
        reason += "\xC3\xA9";  // é, two bytes: 200 in all
    }
    // A control frame's payload ends at 125 bytes and the code takes two, leaving 123 for the
    // reason. Sixty-one whole characters fill 122 of them.
    const auto frame = WSFrameWriter::encodeCloseFrame(1000, reason);
    ASSERT_EQ(frame[0], 0x88);
    // The second byte is the length itself, as the frame is unmasked and no longer than 125 bytes.
    const std::size_t length = frame[1];
    EXPECT_EQ(length, 2u + 122u);  // 123 would split a character
    EXPECT_EQ(frame[2], 0x03);
    EXPECT_EQ(frame[3], 0xE8);
    // As a client would send it back: a valid close frame.
    const std::vector<std::uint8_t> payload(frame.begin() + 2, frame.end());
    EXPECT_EQ(WSFrameParser::parse(clientFrame(0x88, payload)).kind, Kind::frame);

    // A reason that fits is left whole; it starts at offset 4, after two header bytes and two code
    // bytes.
    const auto shortFrame = WSFrameWriter::encodeCloseFrame(1000, "peer close");
    EXPECT_EQ(std::string(shortFrame.begin() + 4, shortFrame.end()), "peer close");
}

TEST(WSHandshake, AcceptValueOfTheProtocolsSampleKey) {
    // The key is hashed as the text it is, joined to the protocol's fixed GUID, and the SHA-1
    // digest is then put in base64.
    EXPECT_EQ(WSHandshake::acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WSFrameWriter, MaskedFramesMatchTheClientFormAndParseBackEveryLength) {
    // Must equal the key inside clientFrame, or the byte-for-byte comparison below fails.
    const WSFrameWriter::MaskingKey key{0x37, 0xFA, 0x21, 0x3D};
    for (const std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(125),
                                   std::size_t(126), std::size_t(65535), std::size_t(65536)}) {
        std::vector<std::uint8_t> payload(size);
        // The pattern repeats after 26 bytes, which is no multiple of the key's four, so bytes
        // masked with a shifted key or put in the wrong place show up.
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = std::uint8_t('a' + i % 26);
        const auto frame =
            WSFrameWriter::encodeMaskedFrame(WSFrameWriter::textOpcode, payload, key);
        EXPECT_EQ(frame, clientFrame(0x81, payload)) << size;
        const auto parsed = WSFrameParser::parse(frame, WSFrameSender::client);
        ASSERT_EQ(parsed.kind, Kind::frame) << size;
        EXPECT_EQ(parsed.payload, payload);
        EXPECT_EQ(parsed.consumed, frame.size());
    }
    // The close code is masked along with the reason; after unmasking, 1000 comes back as 0x03,
    // 0xE8 in front of the text.
    const auto close = WSFrameWriter::encodeMaskedCloseFrame(1000, "bye", key);
    const auto parsed = WSFrameParser::parse(close);
    ASSERT_EQ(parsed.kind, Kind::frame);
    EXPECT_EQ(parsed.frameKind, WSFrameKind::close);
    EXPECT_EQ(parsed.payload, (std::vector<std::uint8_t>{0x03, 0xE8, 'b', 'y', 'e'}));
}

TEST(WSFrameParser, ServerFramesAreUnmaskedAndAMaskedOneIsRefused) {
    const auto frame = WSFrameWriter::encodeFrame(WSFrameWriter::textOpcode, "hello");
    const auto parsed = WSFrameParser::parse(frame, WSFrameSender::server);
    ASSERT_EQ(parsed.kind, Kind::frame);
    EXPECT_EQ(std::string(parsed.payload.begin(), parsed.payload.end()), "hello");
    EXPECT_EQ(parsed.consumed, frame.size());
    // Split anywhere, it asks for more.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        EXPECT_EQ(WSFrameParser::parse(std::span(frame).first(cut), WSFrameSender::server).kind,
                  Kind::needMore);
    }
    // The masking rule depends on the sender: the masked frame is refused as a server's, and the
    // unmasked one above is refused when read as a client's.
    const auto masked = WSFrameParser::parse(clientFrame(0x81, {'h', 'i'}), WSFrameSender::server);
    EXPECT_EQ(masked.kind, Kind::protocolError);
    EXPECT_EQ(masked.closeCode, 1002);
    EXPECT_EQ(WSFrameParser::parse(frame, WSFrameSender::client).closeCode, 1002);
}

TEST(WSHandshake, ClientRequestAndTheServersAnswerAreChecked) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The key is passed in and not drawn inside, which makes the request repeatable, so its header
    // order and line ends can be compared whole.
    const auto request = WSHandshake::clientRequest("127.0.0.1:7885", "/", key, "janus-protocol");
    EXPECT_EQ(request,
              "GET / HTTP/1.1\r\nHost: 127.0.0.1:7885\r\nUpgrade: websocket\r\nConnection: "
              "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
              "13\r\nSec-WebSocket-Protocol: janus-protocol\r\n\r\n");
    // Sixteen bytes take 24 characters in base64, padding included.
    EXPECT_EQ(WSHandshake::randomClientKey().size(), 24u);
    EXPECT_NE(WSHandshake::randomClientKey(), WSHandshake::randomClientKey());

    // The odd spelling is deliberate: a lower-case header name, a capitalised WebSocket and
    // Upgrade as the second item of a list must still be accepted.
    const std::string good =
        "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: keep-alive, "
        "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
        "Sec-WebSocket-Protocol: janus-protocol\r\n\r\n";
    EXPECT_TRUE(WSHandshake::checkServerResponse(good, key, "janus-protocol"));
    struct Case {
        std::string head;
        std::string subprotocol;
        std::string error;
    };
    // Each head fails one check. The refusal has no upgrade headers either, yet the error quotes
    // its status line, so the status is looked at first. The last two cover a server that names
    // another subprotocol than the one asked for and one that names none.
    const std::vector<Case> cases = {
        {"HTTP/1.1 403 Forbidden\r\n\r\n", "janus-protocol",
         "upgrade refused: HTTP/1.1 403 Forbidden"},
        {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         "", "upgrade headers missing"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAA\r\n\r\n",
         "", "wrong Sec-WebSocket-Accept"},
        {good, "lumetra-room.1", "subprotocol \"lumetra-room.1\" not accepted"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         "janus-protocol", "subprotocol \"janus-protocol\" not accepted"},
    };
    for (const auto& c : cases) {
        const auto checked = WSHandshake::checkServerResponse(c.head, key, c.subprotocol);
        ASSERT_FALSE(checked) << c.head;
        EXPECT_EQ(checked.error(), c.error);
    }
}

}  // namespace
}  // namespace lumetra
