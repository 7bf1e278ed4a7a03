#pragma once

#include "Platform/Media/MediaDecodeError.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// The image formats the media decoders read, recognised from a file's first bytes (its name
// plays no part).
enum class ImageFileFormat { unknown, gif, png, jpeg, webp, heif };

// Bytes enough to recognise a format and read its declared size.
inline constexpr std::size_t imageFileHeadBytes = 64 * 1024;

// Up to maxBytes from the start of a file; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFileHead(const std::filesystem::path& path,
                                                      std::size_t maxBytes = imageFileHeadBytes);

// The whole file, refused unread when it holds more than maxBytes (decoders that need the whole
// file in memory).
std::expected<std::vector<std::uint8_t>, MediaDecodeError> readWholeMediaFile(
    const std::filesystem::path& path, std::uint64_t maxBytes);

ImageFileFormat detectImageFileFormat(std::span<const std::uint8_t> head);

// The picture size a header declares, before anything is decoded: a GIF's logical screen, a
// PNG's IHDR, a JPEG's first frame header, a WebP's canvas. None when the header is cut short
// or damaged, and always for HEIF (whose size libheif reads from the container).
std::optional<PixelSize> declaredImageSize(ImageFileFormat format,
                                           std::span<const std::uint8_t> head);

// True for a PNG with an animation control chunk (acTL) before its image data.
bool isAnimatedPNG(std::span<const std::uint8_t> head);

}  // namespace lumetra
