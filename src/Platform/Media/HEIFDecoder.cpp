/*
 * Turns HEIF bytes into a packed RGBA bitmap in two passes over the same memory. libheif first
 * opens the container and gives the primary picture's declared size; then a small parser here
 * walks the boxes itself, from meta down to the HEVC configuration records, to learn what the
 * coded stream will really make the decoder allocate. Pixels are decoded only after both sizes
 * pass, so the checks in decodePrimary must stay ahead of heif_decode_image. The parser's helpers
 * hold views into the caller's bytes and copy none of them.
 */
#include "Platform/Media/HEIFDecoder.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"
#include "Platform/Media/NALBitReader.h"

#include <libheif/heif.h>

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lumetra::HEIFDecoder {

namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};

// The message pointer may be null, and building a std::string from null is undefined, hence the
// fallback text.
MediaDecodeError undecodable(const heif_error& error) {
    return {MediaDecodeError::Kind::undecodable,
            std::string("does not decode: ") + (error.message ? error.message : "unknown error")};
}

// A span of bytes read big-endian, a box at a time.
struct Box {
    std::uint32_t type = 0;
    // Excludes the box header. It is a view into the file's bytes, so a Box must not outlive them.
    std::span<const std::uint8_t> payload;
};

// The array bound of 5 is four characters plus the terminating zero, so a code of another length
// does not compile. Going through uint8_t first stops a negative char from spreading its sign bit
// over the higher bytes. "ispe" gives 0x69737065.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// Does no bounds check: the caller must have shown that at + bytes lies within b, and bytes may be
// at most 8. The bytes 0x01 0x02 give 1 × 256 + 2 = 258.
std::uint64_t bigEndian(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value = value << 8 | b[at + i];
    }
    return value;
}

// The boxes one after another in bytes; stops at the first that runs past the end.
std::vector<Box> boxes(std::span<const std::uint8_t> bytes) {
    std::vector<Box> out;
    std::size_t at = 0;
    // A box needs at least a 4-byte size and a 4-byte type; a shorter remainder is ignored.
    while (at + 8 <= bytes.size()) {
        std::uint64_t size = bigEndian(bytes, at, 4);
        std::size_t header = 8;
        // Size 1 means that the real size follows the type as 64 bits, making the header 16 bytes;
        // size 0 means that the box runs to the end of its container.
        if (size == 1) {
            if (at + 16 > bytes.size()) {
                break;
            }
            size = bigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        // The lower bound keeps the payload length from wrapping below zero and makes every step
        // move forward. Comparing with the bytes left, rather than adding size to at, cannot
        // overflow even for a huge 64-bit size.
        if (size < header || size > bytes.size() - at) {
            break;
        }
        // The size counts the header too: a box of size 20 with an 8-byte header has a payload of
        // 12 bytes, and the next box starts 20 bytes on.
        out.push_back({std::uint32_t(bigEndian(bytes, at + 4, 4)),
                       bytes.subspan(at + header, std::size_t(size) - header)});
        at += std::size_t(size);
    }
    return out;
}

std::optional<Box> child(std::span<const Box> list, std::uint32_t type) {
    for (const auto& box : list) {
        if (box.type == type) {
            return box;
        }
    }
    return std::nullopt;
}

// Width and height are what the decoder allocates and are held to DecodeLimit; the shown pair is
// what remains visible and is compared with the size the item declares.
struct CodedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // After the conformance window.
    std::int64_t shownWidth = 0;
    std::int64_t shownHeight = 0;
};

// The picture size of an HEVC sequence parameter set.
std::optional<CodedSize> sequenceSize(std::span<const std::uint8_t> nal) {
    NALBitReader in(nal);
    if (!in.skip(16 + 4)) {  // NAL header, video parameter set id
        return std::nullopt;
    }
    // This field holds the number of temporal sub-layers less one, so 0 means that no sub-layer
    // data follows.
    const auto subLayers = in.bits(3);
    if (!subLayers || !in.skip(1 + 88 + 8)) {  // nesting flag, general profile and level
        return std::nullopt;
    }
    std::vector<std::pair<bool, bool>> present;
    // The presence flags of all sub-layers come before any of their data, so they are collected
    // here and used in a second loop.
    for (std::uint64_t i = 0; i < *subLayers; ++i) {
        const auto profile = in.bits(1);
        const auto level = in.bits(1);
        if (!profile || !level) {
            return std::nullopt;
        }
        present.emplace_back(*profile != 0, *level != 0);
    }
    // When there are sub-layers, the flags are padded to eight pairs. With 2 sub-layers, 4 bits
    // were read and 2 × (8 − 2) = 12 are skipped, 16 in all.
    if (*subLayers > 0 && !in.skip(2 * int(8 - *subLayers))) {
        return std::nullopt;
    }
    // A sub-layer carries 88 bits of profile and 8 of level, each only if flagged. A wrong skip
    // here would shift every later field, the picture size included.
    for (const auto& [profile, level] : present) {
        if ((profile && !in.skip(88)) || (level && !in.skip(8))) {
            return std::nullopt;
        }
    }
    const auto id = in.unsignedGolomb();
    const auto chroma = in.unsignedGolomb();
    if (!id || !chroma || *chroma > 3) {
        return std::nullopt;
    }
    bool separatePlanes = false;
    // The separate planes flag is present only for chroma format 3 (4:4:4), so it must be read
    // only then.
    if (*chroma == 3) {
        const auto flag = in.bits(1);
        if (!flag) {
            return std::nullopt;
        }
        separatePlanes = *flag != 0;
    }
    const auto width = in.unsignedGolomb();
    const auto height = in.unsignedGolomb();
    const auto window = in.bits(1);
    if (!width || !height || !window) {
        return std::nullopt;
    }
    CodedSize size{std::int64_t(*width), std::int64_t(*height), std::int64_t(*width),
                   std::int64_t(*height)};
    if (*window) {
        // In stream order: left, right, top, bottom.
        std::int64_t offsets[4];
        for (auto& offset : offsets) {
            const auto value = in.unsignedGolomb();
            if (!value) {
                return std::nullopt;
            }
            offset = std::int64_t(*value);
        }
        // Window offsets count chroma samples, so they are scaled to luma pixels: by 2 both ways
        // for 4:2:0, by 2 across only for 4:2:2. A 4:2:0 picture coded as 1920 × 1088 with a
        // bottom offset of 4 shows 1088 − 2 × 4 = 1080 rows.
        const std::int64_t unitX = !separatePlanes && (*chroma == 1 || *chroma == 2) ? 2 : 1;
        const std::int64_t unitY = !separatePlanes && *chroma == 1 ? 2 : 1;
        size.shownWidth -= unitX * (offsets[0] + offsets[1]);
        size.shownHeight -= unitY * (offsets[2] + offsets[3]);
    }
    return size;
}

// The size of the first sequence parameter set in an HEVC configuration record.
std::optional<CodedSize> configurationSize(std::span<const std::uint8_t> record) {
    // The fixed part of the record is 23 bytes, the last of which counts the arrays of NAL units
    // that follow.
    if (record.size() < 23) {
        return std::nullopt;
    }
    std::size_t at = 23;
    for (int array = 0, arrays = record[22]; array < arrays; ++array) {
        if (at + 3 > record.size()) {
            return std::nullopt;
        }
        // The low six bits are the NAL unit type shared by the whole array; the next two bytes
        // count its units.
        const int type = record[at] & 0x3f;
        const auto count = bigEndian(record, at + 1, 2);
        at += 3;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (at + 2 > record.size()) {
                return std::nullopt;
            }
            const auto length = std::size_t(bigEndian(record, at, 2));
            if (at + 2 + length > record.size()) {
                return std::nullopt;
            }
            // Type 33 is the sequence parameter set. The first one decides the result: if it
            // cannot be read, later ones are not tried.
            if (type == 33) {
                return sequenceSize(record.subspan(at + 2, length));
            }
            at += 2 + length;
        }
    }
    return std::nullopt;
}

// Each item's property indexes (from 1), in the order of the associations box.
std::vector<std::vector<std::size_t>> itemProperties(const Box& associations) {
    const auto p = associations.payload;
    std::vector<std::vector<std::size_t>> out;
    // The payload opens with a version byte, three flag bytes and a 4-byte entry count, so entries
    // start at 8.
    if (p.size() < 8) {
        return out;
    }
    // Version 0 stores item ids in 16 bits, later versions in 32; the lowest flag bit widens each
    // property index from one byte to two.
    const std::size_t idBytes = p[0] < 1 ? 2 : 4;
    const std::size_t indexBytes = (p[3] & 1) != 0 ? 2 : 1;
    const auto entries = bigEndian(p, 4, 4);
    std::size_t at = 8;
    // The entry count comes from the file, so the bytes left bound the loop as well, and nothing
    // is reserved from the count.
    for (std::uint64_t e = 0; e < entries && at + idBytes + 1 <= p.size(); ++e) {
        const std::size_t count = p[at + idBytes];
        at += idBytes + 1;
        // The loop condition keeps at within the payload, so the subtraction cannot wrap. An entry
        // cut short ends the walk, and the entries before it are kept.
        if (count * indexBytes > p.size() - at) {
            break;
        }
        auto& indexes = out.emplace_back();
        for (std::size_t i = 0; i < count; ++i, at += indexBytes) {
            // The top bit marks a property as essential and is not part of the index: 0x83 gives
            // 3, as does 0x8003 in the two-byte form.
            indexes.push_back(std::size_t(bigEndian(p, at, indexBytes)) &
                              (indexBytes == 2 ? 0x7fff : 0x7f));
        }
    }
    return out;
}

// Refuses a file whose coded pictures are beyond the decode limit, or larger than the size
// their item declares: the decoder allocates what the coded stream says, whatever the container
// claims.
std::optional<MediaDecodeError> checkCodedSizes(std::span<const std::uint8_t> file) {
    const auto top = boxes(file);
    const auto meta = child(top, fourCC("meta"));
    // An empty result means no objection, and a missing box gives that too. The meta payload
    // begins with 4 bytes of version and flags, which must be skipped before its child boxes.
    if (!meta || meta->payload.size() < 4) {
        return std::nullopt;
    }
    const auto inMeta = boxes(meta->payload.subspan(4));
    const auto iprp = child(inMeta, fourCC("iprp"));
    if (!iprp) {
        return std::nullopt;
    }
    const auto inProperties = boxes(iprp->payload);
    const auto ipco = child(inProperties, fourCC("ipco"));
    if (!ipco) {
        return std::nullopt;
    }
    const auto properties = boxes(ipco->payload);
    // Runs parallel to properties; an entry stays empty when the property is no HEVC
    // configuration.
    std::vector<std::optional<CodedSize>> coded(properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].type != fourCC("hvcC")) {
            continue;
        }
        coded[i] = configurationSize(properties[i].payload);
        // Unlike a missing box, a configuration that is present but unreadable refuses the file,
        // since its allocation cannot be foreseen.
        if (!coded[i]) {
            return MediaDecodeError{MediaDecodeError::Kind::undecodable,
                                    "has no readable picture size"};
        }
        if (auto refused = DecodeLimit::check(coded[i]->width, coded[i]->height)) {
            return refused;
        }
    }
    // There may be several association boxes, so all are visited instead of taking the first
    // through child.
    for (const auto& associations : inProperties) {
        if (associations.type != fourCC("ipma")) {
            continue;
        }
        for (const auto& indexes : itemProperties(associations)) {
            std::optional<CodedSize> picture;
            std::optional<Box> declared;
            for (const std::size_t index : indexes) {
                // Indexes count from 1 and 0 stands for no property, hence index - 1 below.
                if (index == 0 || index > properties.size()) {
                    continue;
                }
                if (coded[index - 1]) {
                    picture = coded[index - 1];
                } else if (properties[index - 1].type == fourCC("ispe") &&
                           properties[index - 1].payload.size() >= 12) {
                    declared = properties[index - 1];
                }
            }
            if (!picture || !declared) {
                continue;
            }
            const auto width = std::int64_t(bigEndian(declared->payload, 4, 4));
            const auto height = std::int64_t(bigEndian(declared->payload, 8, 4));
            // Compares the shown size, as the coded one may be larger just from padding to whole
            // blocks. A declared 4000 × 3000 holding 4032 × 3024 is refused; an equal or smaller
            // picture passes.
            if (picture->shownWidth > width || picture->shownHeight > height) {
                return MediaDecodeError{
                    MediaDecodeError::Kind::undecodable,
                    fmt::format("declares {} × {} but holds a {} × {} picture", width, height,
                                picture->shownWidth, picture->shownHeight)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<Bitmap, MediaDecodeError> decodePrimary(std::span<const std::uint8_t> file) {
    // The function may run on several threads at once; call_once lets one initialise libheif while
    // the others wait.
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "out of memory"});
    }
    heif_context_set_maximum_image_size_limit(context.get(), int(DecodeLimit::maxSide));
    // The context goes on reading from file during decoding, so the span must stay valid until
    // this function returns.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), file.data(),
                                                                  file.size(), nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    // Declared after context, so the handle is released before the context it came from.
    std::unique_ptr<const heif_image_handle, HandleDeleter> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (auto refused = DecodeLimit::check(width, height)) {
        return std::unexpected(*refused);
    }
    if (width <= 0 || height <= 0) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "declares no picture size"});
    }
    // The size checked above is only the container's claim; this looks at what the streams hold.
    if (auto refused = checkCodedSizes(file)) {
        return std::unexpected(*refused);
    }
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(undecodable(error));
    }
    std::unique_ptr<const heif_image, ImageDeleter> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    // A stride shorter than a row of RGBA would make the row copies below overlap and read past
    // the plane.
    if (!plane || decodedWidth <= 0 || decodedHeight <= 0 || stride < decodedWidth * 4) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "gave no picture"});
    }
    Bitmap bitmap;
    bitmap.width = decodedWidth;
    bitmap.height = decodedHeight;
    bitmap.pixels.resize(std::size_t(decodedWidth) * std::size_t(decodedHeight) * 4);
    // Rows are copied singly because libheif may pad them while the bitmap is packed. With width 3
    // and stride 16, row 1 goes from byte 16 to byte 12.
    for (int y = 0; y < decodedHeight; ++y) {
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * std::size_t(decodedWidth) * 4,
                    plane + std::size_t(y) * std::size_t(stride), std::size_t(decodedWidth) * 4);
    }
    // Multiplying by alpha a second time would darken translucent pixels, so a file that is
    // already premultiplied is left as it is.
    if (!heif_image_handle_is_premultiplied_alpha(handle.get())) {
        premultiplyRGBA(bitmap.pixels);
    }
    return bitmap;
}

}  // namespace lumetra::HEIFDecoder
