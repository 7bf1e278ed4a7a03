/*
 * Scales packed pictures of 4 bytes a pixel onto a black canvas of fixed size, keeping their
 * shape. fit() takes the target rectangle from placement(), repaints the canvas if that rectangle
 * has changed, and lets swscale write into it. The canvas buffer, the scaler and the last
 * rectangle carry over between calls, so a run of pictures of one size needs no new setup.
 */
#include "Platform/Media/CanvasFitter.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

std::expected<std::unique_ptr<CanvasFitter>, EncoderError> CanvasFitter::make(PixelSize canvas) {
    if (canvas.isEmpty()) {
        return std::unexpected(invalidInput("a canvas needs a positive size"));
    }
    return std::unique_ptr<CanvasFitter>(new CanvasFitter(canvas));
}

CanvasFitter::~CanvasFitter() {
    sws_freeContext(scaler_);
}

CanvasFitter::Placement CanvasFitter::placement(PixelSize picture, PixelSize canvas) {
    if (picture.isEmpty() || canvas.isEmpty()) {
        return {0, 0, canvas.width, canvas.height};
    }
    // The smaller ratio lets both sides fit: 1000 × 1000 in 1920 × 1080 gives 1.08, so 1080 × 1080
    // at x 420, y 0.
    const double scale =
        std::min(double(canvas.height) / picture.height, double(canvas.width) / picture.width);
    // A very thin picture can round to 0, hence the lower bound: 10000 × 1 in 100 × 100 becomes
    // 100 × 1.
    const int width = std::clamp(int(std::lround(picture.width * scale)), 1, canvas.width);
    const int height = std::clamp(int(std::lround(picture.height * scale)), 1, canvas.height);
    return {(canvas.width - width) / 2, (canvas.height - height) / 2, width, height};
}

std::expected<PackedPixels, EncoderError> CanvasFitter::fit(const PackedPixels& picture) {
    if (picture.data == nullptr || picture.width <= 0 || picture.height <= 0 ||
        picture.stride < 4 * picture.width) {
        return std::unexpected(invalidInput("a picture without pixels"));
    }
    if (picture.width == canvas_.width && picture.height == canvas_.height) {
        return picture;
    }
    if (!frame_) {
        auto frame = PixelBuffer::make(canvas_.width, canvas_.height, PixelFormat::bgra);
        if (!frame) {
            return std::unexpected(frame.error());
        }
        frame_ = std::move(*frame);
    }
    const Placement place = placement({picture.width, picture.height}, canvas_);
    std::uint8_t* pixels = frame_->data();
    const int stride = frame_->stride();
    // painted_ is empty at first, so a new buffer gets painted. With the same rectangle the scaler
    // overwrites the old picture and the bars still stand; with another one, parts of the old
    // picture would show beside the new.
    if (painted_ != place) {
        // Opaque black reads the same in BGRA and RGBA.
        for (int row = 0; row < canvas_.height; ++row) {
            std::uint8_t* line = pixels + std::ptrdiff_t(row) * stride;
            for (int column = 0; column < canvas_.width; ++column) {
                std::memcpy(line + 4 * column, "\0\0\0\xff", 4);
            }
        }
        painted_ = place;
    }
    const AVPixelFormat format =
        picture.format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // Frees the old context when sizes or format differ, so scaler_ must take the result, even a
    // null one.
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, format, place.width,
                                   place.height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the canvas scaler"));
    }
    const std::uint8_t* source[1] = {picture.data};
    const int sourceStride[1] = {picture.stride};
    // The first pixel of the rectangle; stepping by the whole canvas's stride keeps the rows clear
    // of the bars.
    std::uint8_t* destination[1] = {pixels + std::ptrdiff_t(place.y) * stride + 4 * place.x};
    const int destinationStride[1] = {stride};
    sws_scale(scaler_, source, sourceStride, 0, picture.height, destination, destinationStride);
    return PackedPixels{pixels, canvas_.width, canvas_.height, stride, picture.format};
}

}  // namespace lumetra
