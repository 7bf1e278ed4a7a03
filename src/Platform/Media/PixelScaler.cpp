/*
 * Resizes packed pictures through a libswscale context that is kept between calls and freed with
 * the scaler.
 */
#include "Platform/Media/PixelScaler.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace lumetra {

PixelScaler::~PixelScaler() {
    sws_freeContext(context_);
}

// To draw at column 10, row 20 of a picture with a stride of 7680, pass its data plus 20 * 7680 +
// 10 * 4 = 153640 as the destination.
bool PixelScaler::scale(const PackedPixels& source, std::uint8_t* destination,
                        int destinationStride, int width, int height) {
    if (!source.data || !destination || source.width <= 0 || source.height <= 0 || width <= 0 ||
        height <= 0) {
        return false;
    }
    routeFFmpegLog();
    const AVPixelFormat format =
        source.format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // Returns the same context while the parameters match, otherwise frees it and makes another.
    // The old pointer may be dead afterwards, so the result is stored even when it is null.
    context_ = sws_getCachedContext(context_, source.width, source.height, format, width, height,
                                    format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context_) {
        return false;
    }
    const std::uint8_t* const sourcePlanes[] = {source.data};
    const int sourceStrides[] = {source.stride};
    std::uint8_t* const destinationPlanes[] = {destination};
    const int destinationStrides[] = {destinationStride};
    return sws_scale(context_, sourcePlanes, sourceStrides, 0, source.height, destinationPlanes,
                     destinationStrides) == height;
}

}  // namespace lumetra
