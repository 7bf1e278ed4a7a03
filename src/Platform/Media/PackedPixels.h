#pragma once

#include <cstdint>

namespace lumetra {

// The byte order of a packed 8-bit picture with alpha.
enum class PixelFormat { bgra, rgba };

// A view of a packed picture in memory: 4 bytes per pixel, rows top-down, stride bytes from
// one row to the next. Does not own the pixels.
struct PackedPixels {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelFormat format = PixelFormat::bgra;
};

}  // namespace lumetra
