#include "Platform/Media/MP4FileProbe.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

namespace lumetra {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

Input openInput(const std::filesystem::path& path) {
    // "file:" and the whitelist keep a name such as "concat:..." or "http:..." from choosing
    // another protocol, and references to other files from being followed.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) {
        return nullptr;
    }
    const std::string url = "file:" + absolute.string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened =
        avformat_open_input(&context, url.c_str(), av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (opened < 0) {
        return nullptr;
    }
    return Input(context);
}

int firstVideoStream(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::int64_t roundedSide(double value) {
    return std::max<std::int64_t>(1, std::llround(std::fabs(value)));
}

// The natural size with the track's matrix applied, as an affine transform of a size.
void displaySize(const AVStream& stream, MP4FileProbe::Result& result) {
    const double width = stream.codecpar->width;
    const double height = stream.codecpar->height;
    double a = 1, b = 0, c = 0, d = 1;
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
        // 16.16 fixed point: x' = a·x + c·y, y' = b·x + d·y.
        a = matrix[0] / 65536.0;
        b = matrix[1] / 65536.0;
        c = matrix[3] / 65536.0;
        d = matrix[4] / 65536.0;
    }
    result.width = roundedSide(a * width + c * height);
    result.height = roundedSide(b * width + d * height);
}

std::int64_t packetTime(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// A packet whose bytes all lie inside the file. The demuxer marks one it could only read in
// part; the position check also covers a sample declared past the end.
bool isWhole(const AVPacket& packet, std::int64_t fileSize) {
    if ((packet.flags & AV_PKT_FLAG_CORRUPT) || packet.size <= 0) {
        return false;
    }
    return packet.pos < 0 || fileSize < 0 || packet.pos + packet.size <= fileSize;
}

// The last index entry whose bytes lie inside the file, or -1.
int lastWholeIndexEntry(const AVStream& stream, std::int64_t fileSize) {
    for (int i = avformat_index_get_entries_count(&stream) - 1; i >= 0; --i) {
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
        if (entry != nullptr && entry->pos >= 0 && entry->pos + entry->size <= fileSize) {
            return i;
        }
    }
    return -1;
}

}  // namespace

std::optional<MP4FileProbe::Result> MP4FileProbe::probe(const std::filesystem::path& path) {
    // A file cut off by a crash or a full disk is what this reads; that is no error.
    QuietFFmpegLog quiet;
    Input input = openInput(path);
    if (!input) {
        return std::nullopt;
    }
    const int videoIndex = firstVideoStream(*input);
    if (videoIndex < 0) {
        return std::nullopt;
    }
    AVStream* video = input->streams[videoIndex];
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != videoIndex) {
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const std::int64_t fileSize = input->pb != nullptr ? avio_size(input->pb) : -1;
    Packet packet(av_packet_alloc());
    if (!packet) {
        return std::nullopt;
    }

    std::int64_t start = AV_NOPTS_VALUE;
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    auto take = [&](const AVPacket& read) {
        if (read.stream_index != videoIndex || !isWhole(read, fileSize)) {
            return;
        }
        const std::int64_t at = packetTime(read);
        if (at == AV_NOPTS_VALUE) {
            return;
        }
        if (start == AV_NOPTS_VALUE) {
            start = at;
        }
        start = std::min(start, at);
        end = std::max(end, at + std::max<std::int64_t>(read.duration, 0));
    };

    // The first whole packet fixes the start.
    while (start == AV_NOPTS_VALUE && av_read_frame(input.get(), packet.get()) >= 0) {
        take(*packet);
        av_packet_unref(packet.get());
    }
    if (start == AV_NOPTS_VALUE) {
        return std::nullopt;
    }
    // Only the tail matters: go back to the key frame before the last sample whose bytes are
    // all there, then read to the end. Without an index the reading simply goes on.
    const int last = fileSize >= 0 ? lastWholeIndexEntry(*video, fileSize) : -1;
    if (last >= 0) {
        const AVIndexEntry* entry = avformat_index_get_entry(video, last);
        av_seek_frame(input.get(), videoIndex, entry->timestamp, AVSEEK_FLAG_BACKWARD);
    }
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        take(*packet);
        av_packet_unref(packet.get());
    }

    Result result;
    displaySize(*video, result);
    result.durationSeconds = static_cast<double>(end - start) * av_q2d(video->time_base);
    if (!std::isfinite(result.durationSeconds) || result.durationSeconds <= 0) {
        return std::nullopt;
    }
    return result;
}

}  // namespace lumetra
