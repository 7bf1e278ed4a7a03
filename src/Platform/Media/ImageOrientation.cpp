/*
 * Turns stored RGBA pixels upright by walking the source with an origin and two steps, so that one
 * copy loop serves every orientation. The overload returning a Bitmap wraps the one that fills
 * out, and fromClockwiseRotation gives the orientation number either accepts.
 */
#include "Platform/Media/ImageOrientation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumetra::ImageOrientation {

Bitmap upright(Bitmap stored, int exifOrientation) {
    if (exifOrientation < 2 || exifOrientation > 8 || stored.width <= 0 || stored.height <= 0) {
        return stored;
    }
    Bitmap out;
    upright(stored, exifOrientation, out);
    return out;
}

void upright(const Bitmap& stored, int exifOrientation, Bitmap& out) {
    if (exifOrientation < 2 || exifOrientation > 8 || stored.width <= 0 || stored.height <= 0) {
        out = stored;
        return;
    }
    const int w = stored.width;
    const int h = stored.height;
    const bool swaps = exifOrientation >= 5;
    out.width = swaps ? h : w;
    out.height = swaps ? w : h;
    // Swapping the sides keeps the pixel count, so the byte count is that of the stored picture.
    out.pixels.resize(stored.pixels.size());
    // The stored pixel shown at upright (x, y), rows top-down, is origin + x × stepX + y × stepY.
    const std::ptrdiff_t W = w;
    // Index of the first pixel of the bottom stored row.
    const std::ptrdiff_t last = std::ptrdiff_t(h - 1) * W;
    std::ptrdiff_t origin = 0, stepX = 1, stepY = W;
    switch (exifOrientation) {
        case 2:
            origin = W - 1, stepX = -1, stepY = W;
            break;
        case 3:
            origin = last + W - 1, stepX = -1, stepY = -W;
            break;
        case 4:
            origin = last, stepX = 1, stepY = -W;
            break;
        case 5:
            origin = 0, stepX = W, stepY = 1;
            break;
        case 6:
            // For rows ABC and DEF (w 3, h 2), origin is 3, stepX −3 and stepY 1, giving the rows
            // DA, EB, FC.
            origin = last, stepX = -W, stepY = 1;
            break;
        case 7:
            origin = last + W - 1, stepX = -W, stepY = -1;
            break;
        case 8:
            origin = W - 1, stepX = W, stepY = -1;
            break;
        default:
            break;
    }
    std::uint8_t* dst = out.pixels.data();
    const std::uint8_t* src = stored.pixels.data();
    for (int y = 0; y < out.height; ++y) {
        std::ptrdiff_t from = origin + std::ptrdiff_t(y) * stepY;
        for (int x = 0; x < out.width; ++x, from += stepX, dst += 4) {
            std::memcpy(dst, src + from * 4, 4);
        }
    }
}

int fromClockwiseRotation(int degrees) {
    // The remainder of a negative number is negative in C++, so 360 is added: −90 becomes 270 and
    // gives 8.
    switch (((degrees % 360) + 360) % 360) {
        case 90:
            return 6;
        case 180:
            return 3;
        case 270:
            return 8;
        default:
            return 1;
    }
}

}  // namespace lumetra::ImageOrientation
