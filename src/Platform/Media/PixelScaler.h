#pragma once

#include "Platform/Media/PackedPixels.h"

#include <cstdint>

struct SwsContext;

namespace lumetra {

// Scales packed 8-bit pictures (libswscale, bilinear), keeping its scaler while the sizes and
// byte order stay. One thread at a time.
class PixelScaler {
public:
    PixelScaler() = default;
    ~PixelScaler();
    PixelScaler(const PixelScaler&) = delete;
    PixelScaler& operator=(const PixelScaler&) = delete;

    // Scales the whole source into the destination rectangle of width × height pixels starting
    // at `destination` (same byte order, rows `destinationStride` bytes apart). False when a
    // size is not positive or the scaler cannot be made.
    bool scale(const PackedPixels& source, std::uint8_t* destination, int destinationStride,
               int width, int height);

private:
    SwsContext* context_ = nullptr;
};

}  // namespace lumetra
