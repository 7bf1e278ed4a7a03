#include "Platform/Media/MP4FileProbe.h"

#include "Platform/Media/FFmpegError.h"
#include "Platform/Media/MP4SampleBounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cerrno>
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

// The file's descriptor, opened without following a link and without waiting on a FIFO or a
// device, or -1 when it is no regular file.
int openRegularFile(const std::filesystem::path& path, std::int64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = status.st_size;
    return fd;
}

// The demuxer reads the descriptor that was checked, never the name again.
struct FileReader {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
    ~FileReader() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    static int read(void* opaque, std::uint8_t* buffer, int count) {
        auto& self = *static_cast<FileReader*>(opaque);
        for (;;) {
            const ssize_t got = ::pread(self.fd, buffer, std::size_t(count), off_t(self.position));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return AVERROR(errno);
            }
            if (got == 0) {
                return AVERROR_EOF;
            }
            self.position += got;
            return int(got);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& self = *static_cast<FileReader*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return self.size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += self.position;
                break;
            case SEEK_END:
                offset += self.size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) {
            return AVERROR(EINVAL);
        }
        self.position = offset;
        return offset;
    }
};

struct IOCloser {
    void operator()(AVIOContext* io) const {
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};

// Declared in this order, the demuxer goes before the reader it reads from.
struct OpenedInput {
    FileReader file;
    std::unique_ptr<AVIOContext, IOCloser> io;
    Input format;
};

std::unique_ptr<OpenedInput> openInput(const std::filesystem::path& path) {
    auto opened = std::make_unique<OpenedInput>();
    opened->file.fd = openRegularFile(path, opened->file.size);
    if (opened->file.fd < 0) {
        return nullptr;
    }
    // Sample tables the file cannot hold would size the demuxer's index.
    if (MP4SampleBounds::checkDescriptor(opened->file.fd, std::uint64_t(opened->file.size))) {
        return nullptr;
    }
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (buffer == nullptr) {
        return nullptr;
    }
    opened->io.reset(avio_alloc_context(buffer, kBufferSize, 0, &opened->file, &FileReader::read,
                                        nullptr, &FileReader::seek));
    if (!opened->io) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        return nullptr;
    }
    context->pb = opened->io.get();
    // A custom reader: references to other files are not followed.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int status =
        avformat_open_input(&context, nullptr, av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (status < 0) {
        return nullptr;
    }
    opened->format.reset(context);
    return opened;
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
    auto opened = openInput(path);
    if (!opened) {
        return std::nullopt;
    }
    AVFormatContext* input = opened->format.get();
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
    while (start == AV_NOPTS_VALUE && av_read_frame(input, packet.get()) >= 0) {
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
        av_seek_frame(input, videoIndex, entry->timestamp, AVSEEK_FLAG_BACKWARD);
    }
    while (av_read_frame(input, packet.get()) >= 0) {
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
