#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/MediaDecodeError.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <expected>
#include <span>

namespace lumetra::HEIFDecoder {

// The primary picture of a HEIF/HEIC file held in memory, as premultiplied RGBA with the file's
// own transforms (rotation, mirroring, crop) applied, so that a phone's portrait photo stands
// upright. Its declared size, and the size every coded picture holds (read from its HEVC
// parameter set, which may not exceed its item's declared size), are checked against DecodeLimit
// before decoding. libheif 1.15 reads no image sequences, so a HEIF sequence gives its primary
// picture only. Any thread.
std::expected<Bitmap, MediaDecodeError> decodePrimary(std::span<const std::uint8_t> file);

}  // namespace lumetra::HEIFDecoder
