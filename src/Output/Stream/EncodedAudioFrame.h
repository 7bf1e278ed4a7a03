#pragma once

#include <cstdint>
#include <vector>

namespace lumetra {

// One raw AAC frame (no ADTS header) and its time in milliseconds on the stream clock.
struct EncodedAudioFrame {
    std::vector<std::uint8_t> data;
    double timestampMs = 0;
};

}  // namespace lumetra
