/*
 * Recognises an image format from a file's leading bytes and reads the declared picture size from
 * its header without decoding pixels. The usual path is readFileHead, then detectImageFileFormat,
 * then declaredImageSize with the same bytes and the format found; that last step relies on the
 * format being right and does not test the signature again. Only the two read functions touch the
 * disk; the rest work on the bytes given, and a head cut short makes them answer none, unknown or
 * false.
 */
#include "Platform/Media/ImageFileFormat.h"

#include <libheif/heif.h>
#include <webp/decode.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace lumetra {

namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The length is tested first, so memcmp never reads past a short head.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Unchecked, as is bigEndian16: callers must first show that the bytes from at are there.
std::uint32_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

// The bytes 0x04 0x38 give 0x0438 = 1080.
std::uint16_t bigEndian16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}

bool isPNG(std::span<const std::uint8_t> head) {
    return head.size() >= 8 && std::memcmp(head.data(), pngSignature, 8) == 0;
}

// The first start-of-frame segment's size, walking the segments from the start of the image.
// Stray bytes before a marker and fill bytes (0xFF) are skipped, as decoders skip them.
std::optional<PixelSize> jpegFrameSize(std::span<const std::uint8_t> b) {
    // Skips the two-byte start-of-image marker, which the caller must already have recognised.
    std::size_t at = 2;
    while (true) {
        while (at < b.size() && b[at] != 0xFF) {
            ++at;
        }
        while (at < b.size() && b[at] == 0xFF) {
            ++at;
        }
        if (at >= b.size()) {
            return std::nullopt;
        }
        const std::uint8_t marker = b[at++];
        // These markers stand alone, with no length field: a stuffed zero, start of image, TEM and
        // the restart markers. Reading a length after them would jump to a wrong place.
        if (marker == 0x00 || marker == 0xD8 || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        if (marker == 0xD9 || at + 2 > b.size()) {  // the end of the image before any frame
            return std::nullopt;
        }
        const std::size_t length = bigEndian16(b, at);
        // 0xC0 to 0xCF are frame headers except for 0xC4 (Huffman tables), 0xC8 (reserved) and
        // 0xCC (arithmetic coding conditions).
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Two bytes of length, one of precision, two of height and two of width make 7. Height
            // comes before width.
            if (at + 7 > b.size() || length < 7) {
                return std::nullopt;
            }
            return PixelSize{bigEndian16(b, at + 5), bigEndian16(b, at + 3)};
        }
        if (marker == 0xDA || length < 2) {  // scan data before any frame header
            return std::nullopt;
        }
        // The length includes its own two bytes, so this lands on the next marker: a first segment
        // with its length field at 4 and length 16 leads to 20. Landing past the end gives none on
        // the next turn.
        at += length;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readFileHead(const std::filesystem::path& path,
                                                      std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(maxBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(maxBytes));
    // A file shorter than maxBytes sets only the end and fail bits, which is no error here; an
    // empty file gives an empty vector, not none.
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

std::expected<std::vector<std::uint8_t>, MediaDecodeError> readWholeMediaFile(
    const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return std::unexpected(MediaDecodeError{MediaDecodeError::Kind::unreadable,
                                                "cannot be read: " + error.message()});
    }
    // Tested before the read, since readFileHead allocates the full amount asked for at once.
    if (size > maxBytes) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::fileTooLarge,
                             fmt::format("is {} bytes, more than the {} bytes its decoder may hold",
                                         size, maxBytes)});
    }
    auto bytes = readFileHead(path, std::size_t(size));
    // A file that shrank after its size was taken yields fewer bytes and is refused rather than
    // passed on cut short.
    if (!bytes || bytes->size() != size) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::unreadable, "cannot be read"});
    }
    // Moves the bytes out of the optional; without the move they would be copied.
    return std::move(*bytes);
}

ImageFileFormat detectImageFileFormat(std::span<const std::uint8_t> head) {
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) {
        return ImageFileFormat::gif;
    }
    if (isPNG(head)) {
        return ImageFileFormat::png;
    }
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return ImageFileFormat::jpeg;
    }
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file and is not compared.
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) {
        return ImageFileFormat::webp;
    }
    // Many formats share the ftyp box, MP4 among them, so libheif judges the brand, and only a
    // supported one counts. The length is capped at 1 MiB so that it fits an int.
    if (startsWith(head, 4, "ftyp") &&
        heif_check_filetype(head.data(), int(std::min<std::size_t>(head.size(), 1 << 20))) ==
            heif_filetype_yes_supported) {
        return ImageFileFormat::heif;
    }
    return ImageFileFormat::unknown;
}

std::optional<PixelSize> declaredImageSize(ImageFileFormat format,
                                           std::span<const std::uint8_t> head) {
    switch (format) {
        case ImageFileFormat::gif:
            if (head.size() < 10) {
                return std::nullopt;
            }
            // The logical screen size follows the 6-byte signature in little-endian order: 0x80
            // 0x02 gives 0x0280 = 640.
            return PixelSize{head[6] | head[7] << 8, head[8] | head[9] << 8};
        case ImageFileFormat::png: {
            // An 8-byte signature, 4 of chunk length, 4 of type, then width at 16 and height at 20
            // make 24 bytes.
            if (head.size() < 24 || !startsWith(head, 12, "IHDR")) {
                return std::nullopt;
            }
            const std::uint32_t width = bigEndian32(head, 16);
            const std::uint32_t height = bigEndian32(head, 20);
            // PNG allows 2^31 − 1; anything that large is refused by the limit as INT_MAX.
            constexpr std::uint32_t cap = 0x7fffffff;
            return PixelSize{int(std::min(width, cap)), int(std::min(height, cap))};
        }
        case ImageFileFormat::jpeg:
            return jpegFrameSize(head);
        case ImageFileFormat::webp: {
            WebPBitstreamFeatures features;
            if (WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK) {
                return std::nullopt;
            }
            return PixelSize{features.width, features.height};
        }
        case ImageFileFormat::heif:
        case ImageFileFormat::unknown:
            break;
    }
    return std::nullopt;
}

bool isAnimatedPNG(std::span<const std::uint8_t> head) {
    if (!isPNG(head)) {
        return false;
    }
    std::size_t at = 8;
    while (at + 8 <= head.size()) {
        const std::uint32_t length = bigEndian32(head, at);
        // Chunks are walked in order, so acTL counts only if met before the first IDAT; a head
        // that ends earlier gives false.
        if (startsWith(head, at + 4, "acTL")) {
            return true;
        }
        if (startsWith(head, at + 4, "IDAT") || length > 0x7fffffff) {
            return false;
        }
        // The length covers the data alone; length field, type and checksum add 12. IHDR with 13
        // bytes of data takes the walk from 8 to 33.
        at += 12 + std::size_t(length);
    }
    return false;
}

}  // namespace lumetra
