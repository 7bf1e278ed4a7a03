/*
 * Wraps one FFmpeg frame as a picture with a single owner. make allocates the frame and its
 * pixels, moves hand the pointer over, and the destructor frees it. A moved-from buffer holds no
 * frame, and its size and data accessors then give zero or null.
 */
#include "Platform/Media/PixelBuffer.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <utility>

namespace lumetra {

std::expected<PixelBuffer, EncoderError> PixelBuffer::make(int width, int height,
                                                           PixelFormat format) {
    if (width <= 0 || height <= 0) {
        return std::unexpected(invalidInput("a pixel buffer needs a positive size"));
    }
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "allocating a pixel buffer"));
    }
    frame->width = width;
    frame->height = height;
    frame->format = format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // Size and format must be set before this call, which derives the layout from them. Alignment
    // 0 lets FFmpeg choose, so rows may be padded and the stride can exceed 4 * width.
    if (int status = av_frame_get_buffer(frame, 0); status < 0) {
        av_frame_free(&frame);
        return std::unexpected(ffmpegError(status, "allocating a pixel buffer"));
    }
    return PixelBuffer(frame, format);
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)), format_(other.format_) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    // Without this test a self-move would free the frame it is meant to keep.
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
        format_ = other.format_;
    }
    return *this;
}

PixelBuffer::~PixelBuffer() {
    av_frame_free(&frame_);
}

int PixelBuffer::width() const {
    return frame_ == nullptr ? 0 : frame_->width;
}

int PixelBuffer::height() const {
    return frame_ == nullptr ? 0 : frame_->height;
}

int PixelBuffer::stride() const {
    return frame_ == nullptr ? 0 : frame_->linesize[0];
}

std::uint8_t* PixelBuffer::data() {
    return frame_ == nullptr ? nullptr : frame_->data[0];
}

const std::uint8_t* PixelBuffer::data() const {
    return frame_ == nullptr ? nullptr : frame_->data[0];
}

// The view borrows the pixels and goes stale once this buffer is destroyed or assigned over.
PackedPixels PixelBuffer::pixels() const {
    return {data(), width(), height(), stride(), format_};
}

}  // namespace lumetra
