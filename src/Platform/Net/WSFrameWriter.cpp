#include "Platform/Net/WSFrameWriter.h"

#include "Platform/Text/UTF8Prefix.h"

namespace lumetra::WSFrameWriter {

std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(std::uint8_t(0x80 | (opcode & 0x0F)));
    const std::uint64_t length = payload.size();
    if (length <= 125) {
        frame.push_back(std::uint8_t(length));
    } else if (length <= 0xFFFF) {
        frame.push_back(126);
        frame.push_back(std::uint8_t(length >> 8));
        frame.push_back(std::uint8_t(length));
    } else {
        frame.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(std::uint8_t(length >> shift));
        }
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::string_view payload) {
    return encodeFrame(
        opcode, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

std::vector<std::uint8_t> encodeCloseFrame(std::uint16_t code, std::string_view reason) {
    const std::string_view cut = utf8Prefix(reason, maximumCloseReason);
    std::vector<std::uint8_t> payload;
    payload.reserve(2 + cut.size());
    payload.push_back(std::uint8_t(code >> 8));
    payload.push_back(std::uint8_t(code));
    payload.insert(payload.end(), cut.begin(), cut.end());
    return encodeFrame(closeOpcode, payload);
}

}  // namespace lumetra::WSFrameWriter
