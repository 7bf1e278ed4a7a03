/*
 * Turns a photo file into an upright bitmap within a size limit. decode reads the whole file and
 * picks a path from its bytes: JPEG and PNG go through decodeWithFFmpeg, HEIF through HEIFDecoder,
 * and other formats come back as unrecognised. The FFmpeg path checks the size twice, from the
 * header before a decoder is opened and from the frame after decoding. Errors built here carry a
 * phrase without a subject, such as "has a damaged header".
 */
#include "Platform/Media/StillImageDecoder.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"
#include "Platform/Media/FFmpegDecoding.h"
#include "Platform/Media/HEIFDecoder.h"
#include "Platform/Media/ImageFileFormat.h"
#include "Platform/Media/ImageOrientation.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumetra {

namespace {

MediaDecodeError undecodable(std::string description) {
    return {MediaDecodeError::Kind::undecodable, std::move(description)};
}

// width × height scaled uniformly so that the long side is at most maxLongSide.
PixelSize fitted(PixelSize size, int maxLongSide) {
    const int longSide = size.longSide();
    // A limit of zero or less means no limit, and a smaller picture is never enlarged.
    if (maxLongSide <= 0 || longSide <= maxLongSide) {
        return size;
    }
    // 4000 × 3000 with a limit of 1000 gives the factor 0.25 and so 1000 × 750. For 10000 × 3 the
    // short side rounds to 0 and is raised to 1, so neither side vanishes.
    const double factor = double(maxLongSide) / double(longSide);
    return {std::max(1, int(std::lround(size.width * factor))),
            std::max(1, int(std::lround(size.height * factor)))};
}

// The EXIF orientation FFmpeg's JPEG decoder leaves in the frame's metadata; 1 without one.
int exifOrientation(const AVFrame& frame) {
    const AVDictionaryEntry* entry = av_dict_get(frame.metadata, "Orientation", nullptr, 0);
    if (!entry || !entry->value) {
        return 1;
    }
    const int value = std::atoi(entry->value);  // the value is padded with spaces
    // Values outside 1 to 8, including the 0 that atoi gives for text without a number, count as
    // upright.
    return value >= 1 && value <= 8 ? value : 1;
}

std::expected<Bitmap, MediaDecodeError> decodeWithFFmpeg(std::span<const std::uint8_t> file,
                                                         ImageFileFormat format, int maxLongSide) {
    using namespace FFmpegDecoding;
    const auto declared = declaredImageSize(format, file);
    if (declared) {
        if (auto refused = DecodeLimit::check(declared->width, declared->height)) {
            return std::unexpected(*refused);
        }
    } else {
        // A size that cannot be read is never left for the decoder to find.
        return std::unexpected(undecodable("has a damaged header"));
    }
    CodecContext codec =
        openDecoder(format == ImageFileFormat::jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG, 1);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    // av_new_packet takes an int, so a file too large for one is turned away before the cast. The
    // bytes are copied into a packet because it has the zeroed padding that FFmpeg's decoders may
    // read past the end.
    if (!codec || !packet || !frame || file.size() > std::size_t(INT32_MAX) ||
        av_new_packet(packet.get(), int(file.size())) < 0) {
        return std::unexpected(undecodable("has no decoder"));
    }
    std::memcpy(packet->data, file.data(), file.size());
    int result = avcodec_send_packet(codec.get(), packet.get());
    if (result >= 0) {
        // The null packet marks the end of input, so a decoder that holds its picture back until
        // more data comes gives it now.
        avcodec_send_packet(codec.get(), nullptr);
        result = avcodec_receive_frame(codec.get(), frame.get());
    }
    if (result < 0) {
        return std::unexpected(undecodable("does not decode: " + errorText(result)));
    }
    if (auto refused = DecodeLimit::check(frame->width, frame->height)) {
        return std::unexpected(*refused);
    }
    const int orientation = exifOrientation(*frame);
    DecodedFrameConverter converter;
    Bitmap stored;
    if (!converter.convert(*frame, fitted({frame->width, frame->height}, maxLongSide), stored)) {
        return std::unexpected(undecodable("has a pixel format that cannot be converted"));
    }
    // Scaling came first, so fewer pixels are turned. A quarter turn only swaps the sides, so the
    // long side still keeps to the limit.
    return ImageOrientation::upright(std::move(stored), orientation);
}

}  // namespace

std::expected<Bitmap, MediaDecodeError> StillImageDecoder::decode(const std::filesystem::path& path,
                                                                  int maxLongSide) {
    auto file = readWholeMediaFile(path, maxFileBytes);
    if (!file) {
        return std::unexpected(file.error());
    }
    const ImageFileFormat format = detectImageFileFormat(*file);
    switch (format) {
        case ImageFileFormat::jpeg:
        case ImageFileFormat::png:
            return decodeWithFFmpeg(*file, format, maxLongSide);
        case ImageFileFormat::heif: {
            auto bitmap = HEIFDecoder::decodePrimary(*file);
            if (!bitmap) {
                return bitmap;
            }
            const PixelSize size{bitmap->width, bitmap->height};
            const PixelSize target = fitted(size, maxLongSide);
            // A picture that already fits is returned as decoded, without a scaling pass.
            if (target == size) {
                return bitmap;
            }
            Bitmap scaled;
            DecodedFrameConverter converter;
            if (!converter.scale(*bitmap, target, scaled)) {
                return std::unexpected(undecodable("cannot be scaled"));
            }
            return scaled;
        }
        // Also catches formats that are recognised but not decoded here, such as WebP.
        default:
            return std::unexpected(MediaDecodeError{MediaDecodeError::Kind::unrecognised,
                                                    "is not a JPEG, PNG or HEIF image"});
    }
}

}  // namespace lumetra
