#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lumetra {

// Pure helpers over H.264 byte streams: Annex B (start codes, as encoders write them) and the
// 4-byte length-prefixed form that FLV and MP4 carry.
namespace H264Bitstream {

inline constexpr std::uint8_t sps = 7;
inline constexpr std::uint8_t pps = 8;

// Calls visit with each NAL unit of an Annex B stream, in order, without its start code or
// the zero bytes that pad it. Bytes before the first start code are skipped.
void forEachAnnexBUnit(std::span<const std::uint8_t> stream,
                       const std::function<void(std::span<const std::uint8_t>)>& visit);

// The NAL unit type (low five bits of the header byte); 0 for an empty unit.
inline std::uint8_t unitType(std::span<const std::uint8_t> unit) {
    return unit.empty() ? 0 : unit[0] & 0x1F;
}

// Appends the unit preceded by its length as 4 bytes big-endian.
void appendLengthPrefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> unit);

}  // namespace H264Bitstream

}  // namespace lumetra
