#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lumetra {

// The field bytes shared by the RTMP wire values.

// The low 24 bits, big-endian.
inline std::array<std::uint8_t, 3> be24(std::uint32_t value) {
    return {std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

inline std::array<std::uint8_t, 4> be32(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

// Up to 4 bytes read big-endian.
inline std::uint32_t readBig(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

// A chunk's basic header: fmt in the top two bits; chunk stream ids 2 to 63 take one byte,
// 64 to 319 two, 320 and above three (the last two little-endian).
inline void appendRTMPBasicHeader(std::vector<std::uint8_t>& out, std::uint8_t fmt,
                                  std::uint16_t csid) {
    const auto top = std::uint8_t(fmt << 6);
    if (csid >= 2 && csid <= 63) {
        out.push_back(std::uint8_t(top | csid));
    } else if (csid >= 64 && csid <= 319) {
        out.push_back(top);
        out.push_back(std::uint8_t(csid - 64));
    } else {
        const auto rest = std::uint16_t(csid - 64);
        out.push_back(std::uint8_t(top | 1));
        out.push_back(std::uint8_t(rest & 0xFF));
        out.push_back(std::uint8_t(rest >> 8));
    }
}

inline std::vector<std::uint8_t> rtmpBasicHeader(std::uint8_t fmt, std::uint16_t csid) {
    std::vector<std::uint8_t> out;
    appendRTMPBasicHeader(out, fmt, csid);
    return out;
}

}  // namespace lumetra
