#pragma once

#include "Platform/Image/Bitmap.h"

#include <optional>
#include <string_view>

namespace lumetra::QRGenerator {

// A square image of the QR code of payload's UTF-8 bytes, error correction level M, side
// `size` pixels, with the standard quiet zone. Nothing when the payload cannot be encoded or
// the size is not positive. No shared state: callable from any thread.
std::optional<Bitmap> make(std::string_view payload, int size);

}  // namespace lumetra::QRGenerator
