#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lumetra {

// One H.264 access unit ready for FLV: NAL units each preceded by its length as 4 bytes
// big-endian, without SPS and PPS (those travel in avcC).
struct EncodedVideoFrame {
    std::vector<std::uint8_t> nalus;
    bool isKeyframe = false;
    std::int64_t timestampMs = 0;
    // A new AVC decoder configuration record: on the first key frame, and on a key frame whose
    // SPS or PPS differ from the previous ones.
    std::optional<std::vector<std::uint8_t>> avcC;
};

}  // namespace lumetra
