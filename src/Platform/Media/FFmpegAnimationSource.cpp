#include "Platform/Media/FFmpegAnimationSource.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"
#include "Platform/Media/FFmpegDecoding.h"

namespace lumetra {

using namespace FFmpegDecoding;

namespace {

// Opens the file with the demuxer of its format, asking the demuxers not to rewrite short or
// missing delays (the GIF demuxer turns delays under 2 hundredths into 10, the APNG demuxer a
// zero delay into 1/15 s).
FormatContext openInput(const std::filesystem::path& path, ImageFileFormat format, int* error) {
    AVDictionary* options = nullptr;
    const AVInputFormat* demuxer = nullptr;
    if (format == ImageFileFormat::gif) {
        demuxer = av_find_input_format("gif");
        av_dict_set(&options, "min_delay", "0", 0);
        av_dict_set(&options, "default_delay", "0", 0);
    } else {
        demuxer = av_find_input_format("apng");
        av_dict_set(&options, "default_fps", "0", 0);
        av_dict_set(&options, "max_fps", "0", 0);
    }
    AVFormatContext* context = nullptr;
    *error = avformat_open_input(&context, path.c_str(), demuxer, &options);
    av_dict_free(&options);
    if (*error < 0) {
        return nullptr;
    }
    FormatContext owned(context);
    if (owned->nb_streams < 1 || owned->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        *error = AVERROR_INVALIDDATA;
        return nullptr;
    }
    return owned;
}

// The delay a packet's own control block gives, in seconds, or negative without one. FFmpeg's
// packet durations cannot stand in: libavformat fills a zero duration from the frame rate, so a
// GIF frame of delay 0 would read as 1 hundredth.
float gifDelay(const AVPacket& packet) {
    const std::uint8_t* data = packet.data;
    const std::size_t size = std::size_t(packet.size);
    std::size_t at = 0;
    if (size >= 13 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') {
        at = 13;  // the first packet begins with the file's header
        if (data[10] & 0x80) {
            at += 3u << ((data[10] & 0x07) + 1);
        }
    }
    while (at + 1 < size && data[at] == 0x21) {
        if (data[at + 1] == 0xF9 && at + 6 < size && data[at + 2] == 4) {
            return float(data[at + 4] | data[at + 5] << 8) / 100.0f;
        }
        at += 2;  // introducer and label, then the sub-blocks up to their terminator
        while (at < size && data[at] != 0) {
            at += std::size_t(data[at]) + 1;
        }
        ++at;
    }
    return -1;
}

// An APNG packet starts with its frame control chunk: delay numerator and denominator at 28.
float apngDelay(const AVPacket& packet) {
    const std::uint8_t* d = packet.data;
    if (packet.size < 34 || d[4] != 'f' || d[5] != 'c' || d[6] != 'T' || d[7] != 'L') {
        return -1;
    }
    const unsigned numerator = unsigned(d[28] << 8 | d[29]);
    unsigned denominator = unsigned(d[30] << 8 | d[31]);
    if (denominator == 0) {
        denominator = 100;  // the format's rule: hundredths
    }
    return float(double(numerator) / double(denominator));
}

MediaDecodeError unreadable(int error) {
    return {error == AVERROR(ENOENT) || error == AVERROR(EACCES)
                ? MediaDecodeError::Kind::unreadable
                : MediaDecodeError::Kind::undecodable,
            "cannot be opened: " + errorText(error)};
}

}  // namespace

struct FFmpegAnimationSource::Decoding {
    FormatContext format;
    CodecContext codec;
    Packet packet{av_packet_alloc()};
    Frame frame{av_frame_alloc()};
    DecodedFrameConverter converter;
    bool ended = false;
};

FFmpegAnimationSource::FFmpegAnimationSource(ImageFileFormat format, PixelSize size)
    : format_(format) {
    size_ = size;
}

FFmpegAnimationSource::~FFmpegAnimationSource() = default;

std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> FFmpegAnimationSource::open(
    const std::filesystem::path& path, ImageFileFormat format, PixelSize declared) {
    std::unique_ptr<FFmpegAnimationSource> source(new FFmpegAnimationSource(format, declared));
    int error = 0;
    {
        FormatContext index = openInput(path, format, &error);
        if (!index) {
            return std::unexpected(unreadable(error));
        }
        const AVCodecParameters& parameters = *index->streams[0]->codecpar;
        if (auto refused = DecodeLimit::check(parameters.width, parameters.height)) {
            return std::unexpected(*refused);
        }
        Packet packet(av_packet_alloc());
        while (packet && av_read_frame(index.get(), packet.get()) >= 0) {
            if (packet->stream_index == 0) {
                source->delays_.push_back(format == ImageFileFormat::gif ? gifDelay(*packet)
                                                                         : apngDelay(*packet));
            }
            av_packet_unref(packet.get());
        }
    }
    auto decoding = std::make_unique<Decoding>();
    decoding->format = openInput(path, format, &error);
    if (!decoding->format) {
        return std::unexpected(unreadable(error));
    }
    decoding->codec = openDecoder(*decoding->format->streams[0]->codecpar, 1);
    if (!decoding->codec || !decoding->packet || !decoding->frame) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "has no decoder"});
    }
    source->decoding_ = std::move(decoding);
    return source;
}

AnimatedImageSource::FrameResult FFmpegAnimationSource::decodeNext(PixelSize size, Bitmap* out) {
    Decoding& d = *decoding_;
    if (d.ended) {
        return FrameResult::end;
    }
    for (;;) {
        if (av_read_frame(d.format.get(), d.packet.get()) < 0) {
            d.ended = true;
            return FrameResult::end;
        }
        if (d.packet->stream_index == 0) {
            break;
        }
        av_packet_unref(d.packet.get());
    }
    const int sent = avcodec_send_packet(d.codec.get(), d.packet.get());
    av_packet_unref(d.packet.get());
    if (sent < 0 || avcodec_receive_frame(d.codec.get(), d.frame.get()) < 0) {
        return FrameResult::failed;
    }
    const bool converted = !out || d.converter.convert(*d.frame, size, *out);
    av_frame_unref(d.frame.get());
    return converted ? FrameResult::decoded : FrameResult::failed;
}

}  // namespace lumetra
