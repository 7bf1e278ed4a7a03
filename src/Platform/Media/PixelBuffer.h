#pragma once

#include "Platform/Media/EncoderError.h"
#include "Platform/Media/PackedPixels.h"

#include <cstdint>
#include <expected>

struct AVFrame;

namespace lumetra {

// One picture in memory, owned: an FFmpeg frame in BGRA or RGBA, rows top-down. The program
// picture's read-back fills these; the stream and recording encoders read them. Move only;
// the pixels are freed with the last owner.
class PixelBuffer {
public:
    // A buffer of that size with uninitialised pixels; fails when the size is not positive or
    // the memory cannot be had.
    static std::expected<PixelBuffer, EncoderError> make(int width, int height, PixelFormat format);

    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer();

    int width() const;
    int height() const;
    PixelFormat format() const { return format_; }
    // Bytes from one row to the next (at least 4 × width).
    int stride() const;
    std::uint8_t* data();
    const std::uint8_t* data() const;
    PackedPixels pixels() const;

    // The frame itself, for platform code that hands it to FFmpeg.
    const AVFrame* frame() const { return frame_; }

private:
    PixelBuffer(AVFrame* frame, PixelFormat format) : frame_(frame), format_(format) {}

    AVFrame* frame_ = nullptr;
    PixelFormat format_ = PixelFormat::bgra;
};

}  // namespace lumetra
