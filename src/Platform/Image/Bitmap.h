#pragma once

#include <cstdint>
#include <vector>

namespace lumetra {

// A CPU image: RGBA8, 4 bytes a pixel, rows top-down, no padding between rows.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) * 4;
    }
};

}  // namespace lumetra
