#pragma once

#include "Platform/Media/PixelBuffer.h"

#include <cstdint>

struct SwsContext;

namespace lumetra {

// An 8-bit 4:2:0 picture in three planes, rows top-down: Y of width × height, U and V of half
// that, rounded up. Does not own the planes.
struct YUV420Picture {
    const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    enum class Matrix { bt601, bt709 } matrix = Matrix::bt601;
    bool fullRange = false;
};

// Turns 4:2:0 pictures into opaque packed RGBA of the same size with libswscale's unscaled fast
// path (chroma taken per 2 × 2 pixels, as a video converter's fast path takes it). Keeps its
// context while the size stays; one thread at a time.
class YUV420Converter {
public:
    YUV420Converter() = default;
    ~YUV420Converter();
    YUV420Converter(const YUV420Converter&) = delete;
    YUV420Converter& operator=(const YUV420Converter&) = delete;

    // Fills the destination; false when the sizes differ, a plane is missing or too narrow, or
    // the converter cannot be made.
    bool convert(const YUV420Picture& picture, PixelBuffer& destination);

private:
    SwsContext* context_ = nullptr;
    YUV420Picture::Matrix matrix_ = YUV420Picture::Matrix::bt601;
    bool fullRange_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace lumetra
