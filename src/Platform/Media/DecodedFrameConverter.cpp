/*
 * Converts decoded frames to premultiplied RGBA and scales them with swscale. convert() handles
 * opaque frames in one pass; frames that may have alpha go through native_ at their own size, are
 * premultiplied there and then pass to scale(), which also serves callers that already hold
 * premultiplied pixels. Each of the two steps keeps its own context, so alternating between them
 * does not rebuild either one.
 */
#include "Platform/Media/DecodedFrameConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace lumetra {

namespace {

void resize(Bitmap& bitmap, PixelSize size) {
    bitmap.width = size.width;
    bitmap.height = size.height;
    // Widened before multiplying, so the byte count is not computed in int. Rows are packed
    // without padding, which run() relies on for its stride.
    bitmap.pixels.resize(std::size_t(size.width) * std::size_t(size.height) * 4);
}

// Bicubic filtering rings: keep every colour within its alpha, as premultiplied values must be.
void clampToAlpha(std::span<std::uint8_t> pixels) {
    // With alpha 100, a colour that overshoots to 104 is cut back to 100.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        pixels[i] = std::min(pixels[i], a);
        pixels[i + 1] = std::min(pixels[i + 1], a);
        pixels[i + 2] = std::min(pixels[i + 2], a);
    }
}

bool hasAlpha(AVPixelFormat format) {
    // An unknown format has no descriptor and counts as opaque.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // A palette may hold transparent entries (GIF, PNG with tRNS).
    return descriptor && (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL));
}

// YUV sources are converted with their own matrix and range when the frame names them.
void applyColorDetails(SwsContext* context, const AVFrame& frame) {
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // Reads the current settings first, so that whatever the frame does not name can be handed
    // back unchanged below.
    if (sws_getColorspaceDetails(context, &inverseTable, &sourceRange, &table, &destinationRange,
                                 &brightness, &contrast, &saturation) < 0) {
        return;  // not a YUV source
    }
    const int colorSpace =
        frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame.colorspace);
    // A frame with an unspecified range matches neither case and keeps the range the context
    // already holds.
    if (frame.color_range == AVCOL_RANGE_JPEG) {
        sourceRange = 1;
    } else if (frame.color_range == AVCOL_RANGE_MPEG) {
        sourceRange = 0;
    }
    sws_setColorspaceDetails(context, sws_getCoefficients(colorSpace), sourceRange, table,
                             destinationRange, brightness, contrast, saturation);
}

bool run(SwsContext* context, const std::uint8_t* const source[], const int sourceStride[],
         int sourceHeight, Bitmap& out) {
    // RGBA is a single packed plane, so the other entries stay empty. out must already have its
    // final size, as swscale writes straight into its pixels.
    std::uint8_t* destination[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {out.width * 4, 0, 0, 0};
    return sws_scale(context, source, sourceStride, 0, sourceHeight, destination,
                     destinationStride) > 0;
}

}  // namespace

void premultiplyRGBA(std::span<std::uint8_t> pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255 =
            // 100. At alpha 0 the result is 0, so hidden colours vanish.
            pixels[i + c] = std::uint8_t((pixels[i + c] * a + 127) / 255);
        }
    }
}

DecodedFrameConverter::~DecodedFrameConverter() {
    sws_freeContext(toRGBA_);
    sws_freeContext(scaler_);
}

bool DecodedFrameConverter::convert(const AVFrame& frame, PixelSize size, Bitmap& out) {
    if (size.isEmpty() || frame.width <= 0 || frame.height <= 0) {
        return false;
    }
    const auto format = AVPixelFormat(frame.format);
    const bool alpha = hasAlpha(format);
    // Without alpha the picture is converted and scaled in one step; with alpha it is converted
    // at its own size, premultiplied, then scaled.
    const PixelSize convertedSize = alpha ? PixelSize{frame.width, frame.height} : size;
    // The context is rebuilt if the frame's size or format changes midway. With alpha the size
    // stays the same in this step, so point sampling is enough and the bicubic filter is left to
    // scale().
    toRGBA_ = sws_getCachedContext(toRGBA_, frame.width, frame.height, format, convertedSize.width,
                                   convertedSize.height, AV_PIX_FMT_RGBA,
                                   alpha ? SWS_POINT : SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!toRGBA_) {
        return false;
    }
    // Must follow the line that may create a new context and precede the conversion; it runs for
    // each frame because each can name its own matrix and range.
    applyColorDetails(toRGBA_, frame);
    Bitmap& converted = alpha ? native_ : out;
    resize(converted, convertedSize);
    if (!run(toRGBA_, frame.data, frame.linesize, frame.height, converted)) {
        return false;
    }
    if (!alpha) {
        return true;
    }
    // Has to come before scale(), which expects premultiplied input and clamps colours to alpha.
    premultiplyRGBA(native_.pixels);
    return scale(native_, size, out);
}

bool DecodedFrameConverter::scale(const std::uint8_t* pixels, PixelSize sourceSize, PixelSize size,
                                  Bitmap& out) {
    if (size.isEmpty() || sourceSize.isEmpty()) {
        return false;
    }
    const std::size_t bytes = std::size_t(sourceSize.width) * std::size_t(sourceSize.height) * 4;
    // No filtering takes place here, so clamping is not needed. The source must not lie in out,
    // whose buffer may move when resized.
    if (sourceSize == size) {
        resize(out, size);
        std::copy(pixels, pixels + bytes, out.pixels.begin());
        return true;
    }
    scaler_ = sws_getCachedContext(scaler_, sourceSize.width, sourceSize.height, AV_PIX_FMT_RGBA,
                                   size.width, size.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
    if (!scaler_) {
        return false;
    }
    resize(out, size);
    const std::uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {sourceSize.width * 4, 0, 0, 0};
    if (!run(scaler_, planes, strides, sourceSize.height, out)) {
        return false;
    }
    // Done after scaling because the bicubic filter works on each channel separately and can push
    // a colour above its alpha.
    clampToAlpha(out.pixels);
    return true;
}

}  // namespace lumetra
