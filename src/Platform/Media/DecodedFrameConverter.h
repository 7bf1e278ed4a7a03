#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <span>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace lumetra {

// Premultiplies straight RGBA pixels in place.
void premultiplyRGBA(std::span<std::uint8_t> pixels);

// Turns decoded pictures into premultiplied 8-bit RGBA of a given size with swscale (bicubic). A
// picture with alpha is premultiplied before it is scaled, so that transparent pixels do not
// darken the edges they are filtered into. Keeps its scaling contexts between calls; one thread
// at a time.
class DecodedFrameConverter {
public:
    DecodedFrameConverter() = default;
    ~DecodedFrameConverter();
    DecodedFrameConverter(const DecodedFrameConverter&) = delete;
    DecodedFrameConverter& operator=(const DecodedFrameConverter&) = delete;

    // A decoded FFmpeg frame. False when its format cannot be converted.
    bool convert(const AVFrame& frame, PixelSize size, Bitmap& out);
    // A premultiplied RGBA picture (rows top-down, no padding); a copy when the size is already
    // right.
    bool scale(const std::uint8_t* pixels, PixelSize sourceSize, PixelSize size, Bitmap& out);
    bool scale(const Bitmap& source, PixelSize size, Bitmap& out) {
        return scale(source.pixels.data(), {source.width, source.height}, size, out);
    }

private:
    SwsContext* toRGBA_ = nullptr;
    SwsContext* scaler_ = nullptr;
    Bitmap native_;
};

}  // namespace lumetra
