#pragma once

#include "Platform/Media/MediaDecodeError.h"

#include <cstdint>
#include <optional>

namespace lumetra::DecodeLimit {

// The largest picture any decoder accepts. Every decoder reads the size a file declares before it
// decodes a pixel and refuses what lies beyond, so that a hostile header cannot make it allocate
// gigabytes; FFmpeg's decoders get the same bound as their max_pixels.
inline constexpr std::int64_t maxSide = 16384;
// 64 megapixels (8192 × 8192).
inline constexpr std::int64_t maxPixels = std::int64_t(8192) * 8192;

// The error "declares W × H, beyond the decode limit" when a side or the area is too large;
// none otherwise (a size that is not positive is for the caller to refuse).
std::optional<MediaDecodeError> check(std::int64_t width, std::int64_t height);

}  // namespace lumetra::DecodeLimit
