/*
 * Decodes and validates one WebSocket frame at the front of a byte buffer, keeping no state
 * between calls. The header is judged as far as its bytes go, so a bad opcode, a wrong mask bit or
 * an oversized 64-bit length is refused before the payload arrives. Too few bytes give a default
 * result, which means needMore, and the next call must start at the same frame with a longer
 * buffer. Only a complete frame is copied, unmasked and then checked for its text or close
 * contents.
 */
#include "Platform/Net/WSFrameParser.h"

#include "Platform/Text/UTF8.h"

#include <cstring>

namespace lumetra::WSFrameParser {

namespace {

// The result holds a view of the reason, not a copy, so the text must outlive it; the calls here
// pass string literals.
WSFrameParseResult refuse(std::uint16_t code, std::string_view reason) {
    WSFrameParseResult result;
    result.kind = WSFrameParseResult::Kind::protocolError;
    result.closeCode = code;
    result.reason = reason;
    return result;
}

constexpr std::uint16_t protocolErrorCode = 1002;

// The codes a peer may put in a close frame: not the reserved ones nor those that stand for a
// close without a frame (1004, 1005, 1006, 1015).
bool isSendableCloseCode(std::uint16_t code) {
    // Codes below 1000, from 1016 to 2999 and from 5000 up fall outside the ranges too.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// Eight bytes at a time: the key repeated twice lines up with every eighth byte.
void unmask(std::vector<std::uint8_t>& payload, const std::uint8_t* key) {
    std::uint8_t doubled[8];
    std::memcpy(doubled, key, 4);
    std::memcpy(doubled + 4, key, 4);
    std::uint64_t mask;
    std::memcpy(&mask, doubled, 8);
    auto* data = payload.data();
    const std::size_t size = payload.size();
    std::size_t i = 0;
    // Going through memcpy makes the machine's byte order irrelevant and lets the payload start at
    // any alignment.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= mask;
        std::memcpy(data + i, &word, 8);
    }
    // The remaining size % 8 bytes. As i is a multiple of 8 here, the key stays in step: of 13
    // bytes, indexes 8 to 12 take key bytes 0, 1, 2, 3, 0.
    for (; i < size; ++i) {
        data[i] ^= key[i % 4];
    }
}

}  // namespace

WSFrameParseResult parse(std::span<const std::uint8_t> buffer, WSFrameSender sender) {
    const bool fromClient = sender == WSFrameSender::client;
    if (buffer.size() < 2) {
        return {};
    }
    const bool fin = (buffer[0] & 0x80) != 0;
    const std::uint8_t opcode = buffer[0] & 0x0F;
    if ((buffer[0] & 0x70) != 0) {
        return refuse(protocolErrorCode, "reserved bits set");
    }
    // Opcode 0 continues an earlier fragment. A control opcode without FIN passes here and is
    // refused below with 1002 instead of 1003.
    if (opcode == 0 || (!fin && opcode < 8)) {
        return refuse(1003, "fragmented frames unsupported");
    }
    const bool control = opcode >= 8;
    WSFrameKind kind;
    switch (opcode) {
        case 0x1:
            kind = WSFrameKind::text;
            break;
        case 0x2:
            kind = WSFrameKind::binary;
            break;
        case 0x8:
            kind = WSFrameKind::close;
            break;
        case 0x9:
            kind = WSFrameKind::ping;
            break;
        case 0xA:
            kind = WSFrameKind::pong;
            break;
        default:
            return refuse(protocolErrorCode, "unsupported opcode");
    }
    if (control && !fin) {
        return refuse(protocolErrorCode, "fragmented control frame");
    }
    const bool masked = (buffer[1] & 0x80) != 0;
    if (fromClient && !masked) {
        return refuse(protocolErrorCode, "unmasked client frame");
    }
    if (!fromClient && masked) {
        return refuse(protocolErrorCode, "masked server frame");
    }
    const std::uint8_t field = buffer[1] & 0x7F;
    if (control && field > 125) {
        return refuse(protocolErrorCode, "control frame too large");
    }
    std::uint64_t length = field;
    std::size_t header = 2;
    if (field == 126) {
        if (buffer.size() < 4) {
            return {};
        }
        // Bytes 0x01 0x00 give 256. Sixteen bits reach 65535 at most, below maximumPayload, so
        // this branch needs no limit check.
        length = std::uint64_t(buffer[2]) << 8 | buffer[3];
        header = 4;
    } else if (field == 127) {
        if (buffer.size() < 10) {
            return {};
        }
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) {
            length = length << 8 | buffer[i];
        }
        // Tested before the limit, which would otherwise catch such a length first and answer
        // 1009.
        if (length >> 63) {
            return refuse(protocolErrorCode, "invalid frame length");
        }
        if (length > maximumPayload) {
            return refuse(1009, "frame too large");
        }
        header = 10;
    }
    const std::size_t keySize = masked ? 4 : 0;
    if (buffer.size() < header + keySize) {
        return {};
    }
    const std::uint8_t* key = buffer.data() + header;
    header += keySize;
    // The subtraction cannot wrap, because the check above ensures that the header and key are in
    // the buffer.
    if (buffer.size() - header < length) {
        return {};
    }
    WSFrameParseResult result;
    result.kind = WSFrameParseResult::Kind::frame;
    result.frameKind = kind;
    result.consumed = header + std::size_t(length);
    result.payload.assign(buffer.begin() + std::ptrdiff_t(header),
                          buffer.begin() + std::ptrdiff_t(result.consumed));
    if (masked) {
        unmask(result.payload, key);
    }
    // Must follow the unmasking, since the masked bytes are not the text.
    if (kind == WSFrameKind::text && !isStrictUTF8(result.payload)) {
        return refuse(1007, "invalid UTF-8 text");
    }
    if (kind == WSFrameKind::close && !result.payload.empty()) {
        const auto& payload = result.payload;
        // The size test comes first and guards the two reads of the code; 0x03 0xE8 reads as 1000.
        // An empty close payload skips all this and is accepted.
        const bool valid = payload.size() >= 2 &&
                           isSendableCloseCode(std::uint16_t(payload[0] << 8 | payload[1])) &&
                           isStrictUTF8(std::span(payload).subspan(2));
        if (!valid) {
            return refuse(protocolErrorCode, "invalid close frame");
        }
    }
    return result;
}

}  // namespace lumetra::WSFrameParser
