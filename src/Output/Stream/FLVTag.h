#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumetra {

// The bodies of FLV video (AVC) and audio (AAC) tags that RTMP media messages carry.
namespace FLVTag {

// 17 00 00 00 00, then the AVC decoder configuration record.
std::vector<std::uint8_t> avcSequenceHeader(std::span<const std::uint8_t> avcC);
// 17 (key frame) or 27, 01, the composition time's low 24 bits big-endian, then the
// length-prefixed NAL units unchanged.
std::vector<std::uint8_t> avcNALUs(std::span<const std::uint8_t> nalus, bool keyframe,
                                   std::int32_t compositionTime);
// AF 00, then the AudioSpecificConfig.
std::vector<std::uint8_t> aacSequenceHeader(std::span<const std::uint8_t> audioSpecificConfig);
// AF 01, then one raw AAC frame.
std::vector<std::uint8_t> aacRaw(std::span<const std::uint8_t> frame);

}  // namespace FLVTag

}  // namespace lumetra
