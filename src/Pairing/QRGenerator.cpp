/*
 * Encodes the payload with libqrencode, then paints the symbol's module grid into a white square
 * bitmap of four bytes per pixel, sampling one module for each pixel.
 */
#include "Pairing/QRGenerator.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace lumetra::QRGenerator {

namespace {
// Four modules of white around the symbol, as readers expect.
constexpr int kQuietZoneModules = 4;
}  // namespace

std::optional<Bitmap> make(std::string_view payload, int size) {
    if (size <= 0) {
        return std::nullopt;
    }
    const std::string bytes(payload);
    // Version 0 lets the library pick the smallest symbol that fits. The deleter frees the code on
    // each way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        return std::nullopt;
    }
    const int modules = code->width;
    const int total = modules + 2 * kQuietZoneModules;
    Bitmap image;
    image.width = size;
    image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 255);
    // Uniform scale of size / total; each pixel takes the module under its centre.
    for (int y = 0; y < size; ++y) {
        // With 21 modules, total is 29. At size 290, y = 39 gives 79 * 29 / 580 = 3, so row -1 in
        // the margin, and y = 40 gives 81 * 29 / 580 = 4, so row 0. long long keeps the product
        // from overflowing int.
        const int my = static_cast<int>((static_cast<long long>(y) * 2 + 1) * total / (2LL * size)) -
                       kQuietZoneModules;
        for (int x = 0; x < size; ++x) {
            const int mx =
                static_cast<int>((static_cast<long long>(x) * 2 + 1) * total / (2LL * size)) -
                kQuietZoneModules;
            if (mx < 0 || my < 0 || mx >= modules || my >= modules) {
                continue;
            }
            // The lowest bit of a module byte is its colour, 1 for black; the other bits are
            // masked off.
            if (code->data[my * modules + mx] & 1) {
                std::uint8_t* p = image.pixels.data() +
                                  (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                   static_cast<std::size_t>(x)) * 4;
                // The fourth byte keeps the 255 of the initial fill.
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    return image;
}

}  // namespace lumetra::QRGenerator
