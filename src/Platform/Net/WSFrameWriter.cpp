/*
 * Builds complete WebSocket frames as byte vectors. The public functions turn their input into
 * payload bytes and pass it to one shared encoder, with a null key for an unmasked frame or the
 * address of the caller's key for a masked one. No key is made here, so a client must supply one
 * with each call.
 */
#include "Platform/Net/WSFrameWriter.h"

#include "Platform/Text/UTF8Prefix.h"

namespace lumetra::WSFrameWriter {

namespace {

// A view into the text, valid only while the text lives, which covers the encode call it is made
// for.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// With the reason cut, the payload is at most 125 bytes, so encode uses the one-byte length that
// control frames require. Code 1000 becomes 0x03 0xE8.
std::vector<std::uint8_t> closePayload(std::uint16_t code, std::string_view reason) {
    const std::string_view cut = utf8Prefix(reason, maximumCloseReason);
    std::vector<std::uint8_t> payload;
    payload.reserve(2 + cut.size());
    payload.push_back(std::uint8_t(code >> 8));
    payload.push_back(std::uint8_t(code));
    payload.insert(payload.end(), cut.begin(), cut.end());
    return payload;
}

std::vector<std::uint8_t> encode(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                 const MaskingKey* key) {
    std::vector<std::uint8_t> frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of key.
    frame.reserve(payload.size() + 14);
    // 0x80 is the FIN bit; cutting the opcode to four bits keeps the reserved bits clear.
    frame.push_back(std::uint8_t(0x80 | (opcode & 0x0F)));
    const std::uint8_t maskBit = key ? 0x80 : 0;
    const std::uint64_t length = payload.size();
    // Length 125 is written as itself, 126 as 126 0x00 0x7E, and 65536 as 127 and eight bytes.
    if (length <= 125) {
        frame.push_back(std::uint8_t(maskBit | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(maskBit | 126);
        frame.push_back(std::uint8_t(length >> 8));
        frame.push_back(std::uint8_t(length));
    } else {
        frame.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(std::uint8_t(length >> shift));
        }
    }
    if (!key) {
        frame.insert(frame.end(), payload.begin(), payload.end());
        return frame;
    }
    // The key travels unmasked before the payload, as the receiver needs it; its index counts from
    // the payload's start, not the frame's.
    frame.insert(frame.end(), key->begin(), key->end());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(payload[i] ^ (*key)[i % 4]);
    }
    return frame;
}

}  // namespace

std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
    return encode(opcode, payload, nullptr);
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::string_view payload) {
    return encode(opcode, bytesOf(payload), nullptr);
}

std::vector<std::uint8_t> encodeCloseFrame(std::uint16_t code, std::string_view reason) {
    return encode(closeOpcode, closePayload(code, reason), nullptr);
}

std::vector<std::uint8_t> encodeMaskedFrame(std::uint8_t opcode,
                                            std::span<const std::uint8_t> payload,
                                            const MaskingKey& key) {
    return encode(opcode, payload, &key);
}

std::vector<std::uint8_t> encodeMaskedFrame(std::uint8_t opcode, std::string_view payload,
                                            const MaskingKey& key) {
    return encode(opcode, bytesOf(payload), &key);
}

std::vector<std::uint8_t> encodeMaskedCloseFrame(std::uint16_t code, std::string_view reason,
                                                 const MaskingKey& key) {
    return encode(closeOpcode, closePayload(code, reason), &key);
}

}  // namespace lumetra::WSFrameWriter
