#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumetra {

// A picture handed to a detector: 8-bit rows, top row first, `channels` bytes a pixel (4 for
// RGBA, 1 for grey), rows rowBytes apart. Valid while the call that receives it runs.
struct VisionPixels {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::size_t rowBytes = 0;
    std::span<const std::uint8_t> bytes;
};

}  // namespace lumetra
