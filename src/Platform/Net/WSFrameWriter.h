#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra {

// Frames a server sends (final, never masked) and a client sends (final, masked with the key
// given). Pure.
namespace WSFrameWriter {

inline constexpr std::uint8_t textOpcode = 0x1;
inline constexpr std::uint8_t binaryOpcode = 0x2;
inline constexpr std::uint8_t closeOpcode = 0x8;
inline constexpr std::uint8_t pingOpcode = 0x9;
inline constexpr std::uint8_t pongOpcode = 0xA;
// The longest close reason: a control frame holds 125 bytes, two of them the code.
inline constexpr std::size_t maximumCloseReason = 123;

// The payload length in 7, 16 or 64 bits, the shortest that holds it.
std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> encodeFrame(std::uint8_t opcode, std::string_view payload);
// The code big-endian and the reason cut at a character boundary within 123 bytes, so the
// frame stays valid UTF-8.
std::vector<std::uint8_t> encodeCloseFrame(std::uint16_t code, std::string_view reason);

using MaskingKey = std::array<std::uint8_t, 4>;
std::vector<std::uint8_t> encodeMaskedFrame(std::uint8_t opcode,
                                            std::span<const std::uint8_t> payload,
                                            const MaskingKey& key);
std::vector<std::uint8_t> encodeMaskedFrame(std::uint8_t opcode, std::string_view payload,
                                            const MaskingKey& key);
std::vector<std::uint8_t> encodeMaskedCloseFrame(std::uint16_t code, std::string_view reason,
                                                 const MaskingKey& key);

}  // namespace WSFrameWriter

}  // namespace lumetra
