/*
 * Reads one video stream of a file, frame by frame, with FFmpeg's demuxer and decoder. open checks
 * the sample tables and declared sizes, probes the streams, picks one and fills an Impl, which the
 * other methods share. decodeNext alternates between taking frames from the decoder and feeding it
 * packets, and leaves the newest frame in current, where copyFrame converts it. seek moves the
 * demuxer and then clears the decoder and the flags that belong to the old position.
 */
#include "Platform/Media/VideoFileDecoder.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"
#include "Platform/Media/FFmpegDecoding.h"
#include "Platform/Media/MP4SampleBounds.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace lumetra {

using namespace FFmpegDecoding;

// stream is borrowed from format's context. Members are destroyed in reverse order, so the codec
// goes before the context that holds the stream.
struct VideoFileDecoder::Impl {
    FormatContext format;
    CodecContext codec;
    AVStream* stream = nullptr;
    Packet packet{av_packet_alloc()};
    Frame scratch{av_frame_alloc()};
    // The last frame decodeNext gave, kept apart: receiving the end of the stream clears the
    // frame it is given.
    Frame current{av_frame_alloc()};
    bool hasCurrent = false;
    // Set once the decoder has been told that no more input comes; only a seek clears it.
    bool draining = false;
    // Seconds per timestamp tick; startTime below is counted in those ticks.
    double timeBase = 0;
    std::int64_t startTime = 0;
    double nominalFrameSeconds = 1.0 / 30;
    int rotation = 0;
    DecodedFrameConverter converter;
    // While opening: the moment past which the demuxer is told to give up.
    std::optional<std::chrono::steady_clock::time_point> openDeadline;

    // With a time base of 1/90000 and a start of 9000, timestamp 99000 is 1.0 second.
    double seconds(std::int64_t timestamp) const {
        return double(timestamp - startTime) * timeBase;
    }
    // The inverse of seconds(). Rounding down keeps a seek target from passing the time asked for,
    // and the small addition keeps a quotient such as 2.9999999999 at tick 3 instead of 2.
    std::int64_t timestamp(double seconds) const {
        return startTime + std::int64_t(std::floor(seconds / timeBase + 1e-6));
    }
};

namespace {

// A missing file or one without permission is unreadable; every other error counts as undecodable.
MediaDecodeError openError(int error) {
    return {error == AVERROR(ENOENT) || error == AVERROR(EACCES)
                ? MediaDecodeError::Kind::unreadable
                : MediaDecodeError::Kind::undecodable,
            "cannot be opened: " + errorText(error)};
}

int rotationOf(const AVStream& stream) {
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // A display matrix is nine 32-bit integers; shorter data is treated as no rotation.
    if (!matrix || size < 9 * sizeof(std::int32_t)) {
        return 0;
    }
    // The matrix's angle is anticlockwise; the picture is turned back the other way.
    const double angle = av_display_rotation_get(matrix);
    // The angle is NaN when the matrix cannot be read as a rotation, and NaN has no meaningful
    // rounding.
    if (!std::isfinite(angle)) {
        return 0;
    }
    // Rounds to the nearest quarter turn. An angle of 90 gives -1, which the remainder arithmetic
    // brings to 3 and so to 270; adding 4 is needed because % keeps the sign.
    const int quarter = int(std::lround(-angle / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

int decoderThreads() {
    // hardware_concurrency may return 0 when the count is unknown, which becomes one thread.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

VideoFileDecoder::VideoFileDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
VideoFileDecoder::~VideoFileDecoder() = default;

std::expected<std::unique_ptr<VideoFileDecoder>, MediaDecodeError> VideoFileDecoder::open(
    const std::filesystem::path& path) {
    // Infinity is not finite, so the other overload sets no deadline.
    return open(path, std::numeric_limits<double>::infinity());
}

std::expected<std::unique_ptr<VideoFileDecoder>, MediaDecodeError> VideoFileDecoder::open(
    const std::filesystem::path& path, double openTimeoutSeconds) {
    // The demuxer sizes its sample index from the file's own counts.
    if (auto refused = MP4SampleBounds::checkFile(path)) {
        return std::unexpected(MediaDecodeError{MediaDecodeError::Kind::undecodable, *refused});
    }
    auto impl = std::make_unique<Impl>();
    // A negative timeout counts as zero, which puts the deadline at the present moment.
    if (std::isfinite(openTimeoutSeconds)) {
        impl->openDeadline = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(std::max(0.0, openTimeoutSeconds)));
    }
    // Allocated before opening so that the interrupt callback is in place from the first read.
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "cannot be opened: no memory"});
    }
    // FFmpeg polls this during blocking work and gives up when it returns 1. Without a deadline it
    // returns 0.
    context->interrupt_callback.callback = [](void* opaque) -> int {
        const auto& deadline = static_cast<Impl*>(opaque)->openDeadline;
        return deadline && std::chrono::steady_clock::now() >= *deadline ? 1 : 0;
    };
    // The callback keeps this raw pointer for the context's whole life. Impl is on the heap, so
    // its address stays the same when its unique_ptr is moved into the decoder.
    context->interrupt_callback.opaque = impl.get();
    // Frees the context itself on failure.
    int error = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (error < 0) {
        return std::unexpected(openError(error));
    }
    // From here Impl owns the context, so every early return below frees it.
    impl->format.reset(context);
    // What the container declares is checked before anything is probed or decoded.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters& parameters = *context->streams[i]->codecpar;
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
            if (auto refused = DecodeLimit::check(parameters.width, parameters.height)) {
                return std::unexpected(*refused);
            }
        }
    }
    // One dictionary per stream known now. Probing may add streams, so the loop that frees them
    // goes over this vector and not over nb_streams.
    std::vector<AVDictionary*> probeOptions(context->nb_streams, nullptr);
    setProbeDecoderLimits(*context, probeOptions.data());
    error = avformat_find_stream_info(context, probeOptions.data());
    // Probing leaves the options it did not use in the dictionaries, so they are freed before the
    // error is looked at.
    for (AVDictionary*& options : probeOptions) {
        av_dict_free(&options);
    }
    if (error < 0) {
        return std::unexpected(openError(error));
    }
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "has no video stream"});
    }
    AVStream* stream = context->streams[index];
    // Checked again because probing can fill in or change the size, or find a stream that was not
    // listed before.
    if (auto refused = DecodeLimit::check(stream->codecpar->width, stream->codecpar->height)) {
        return std::unexpected(*refused);
    }
    impl->stream = stream;
    impl->codec = openDecoder(*stream->codecpar, decoderThreads());
    // The packet and frames were allocated when Impl was made; a failure there shows up here.
    if (!impl->codec || !impl->packet || !impl->scratch || !impl->current) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::undecodable, "has no decoder for its video"});
    }
    impl->timeBase = av_q2d(stream->time_base);
    impl->startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // The average rate is preferred, then r_frame_rate; if neither is usable, 1/30 second stays. A
    // rate of 30000/1001 gives about 0.0334 seconds.
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        impl->nominalFrameSeconds = 1.0 / av_q2d(rate);
    }
    impl->rotation = rotationOf(*stream);
    // Later reads use the same callback and would be aborted once an old deadline had passed.
    impl->openDeadline.reset();
    return std::unique_ptr<VideoFileDecoder>(new VideoFileDecoder(std::move(impl)));
}

std::optional<double> VideoFileDecoder::duration() const {
    const Impl& d = *impl_;
    double seconds = 0;
    // The container's duration is in microseconds, so 12500000 is 12.5 seconds; the stream's own
    // is in its ticks. FFmpeg's marker for an unknown duration is negative and fails both tests.
    if (d.format->duration > 0) {
        seconds = double(d.format->duration) / AV_TIME_BASE;
    } else if (d.stream->duration > 0) {
        seconds = double(d.stream->duration) * d.timeBase;
    }
    if (!std::isfinite(seconds) || seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

PixelSize VideoFileDecoder::pixelSize() const {
    return {impl_->stream->codecpar->width, impl_->stream->codecpar->height};
}

int VideoFileDecoder::clockwiseRotation() const {
    return impl_->rotation;
}

bool VideoFileDecoder::seek(double seconds) {
    Impl& d = *impl_;
    // If this fails, the decoder and the current frame are left as they were.
    if (av_seek_frame(d.format.get(), d.stream->index, d.timestamp(std::max(0.0, seconds)),
                      AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Drops frames held from the old position. After draining, the decoder also takes no new
    // packets until it is flushed.
    avcodec_flush_buffers(d.codec.get());
    d.draining = false;
    // copyFrame returns false until decodeNext has given a frame from the new position.
    d.hasCurrent = false;
    return true;
}

std::optional<VideoFileDecoder::FrameSpan> VideoFileDecoder::decodeNext() {
    Impl& d = *impl_;
    for (;;) {
        // The decoder is asked before anything is read, since one packet may yield no frame or
        // several.
        const int received = avcodec_receive_frame(d.codec.get(), d.scratch.get());
        if (received == 0) {
            // av_frame_move_ref does not release what its target holds, so without this the
            // previous picture would leak.
            av_frame_unref(d.current.get());
            av_frame_move_ref(d.current.get(), d.scratch.get());
            d.hasCurrent = true;
            const std::int64_t pts = d.current->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? d.current->best_effort_timestamp
                                         : d.current->pts;
            // A frame without any timestamp is placed at the start of the stream.
            const double start = pts == AV_NOPTS_VALUE ? 0 : d.seconds(pts);
            const double length = d.current->pkt_duration > 0
                                      ? double(d.current->pkt_duration) * d.timeBase
                                      : d.nominalFrameSeconds;
            return FrameSpan{start, start + length};
        }
        if (received != AVERROR(EAGAIN) || d.draining) {
            return std::nullopt;  // the end of the stream, or a decoder error
        }
        // The decoder wants more input: the next packet of the stream, or the end.
        int read = 0;
        // Packets of other streams, such as audio, are released at once, because each read hands
        // over a reference.
        while ((read = av_read_frame(d.format.get(), d.packet.get())) >= 0 &&
               d.packet->stream_index != d.stream->index) {
            av_packet_unref(d.packet.get());
        }
        // Any read error is handled like the end of the file, so the frames still inside the
        // decoder come out before decodeNext returns none.
        if (read < 0) {
            d.draining = true;
            avcodec_send_packet(d.codec.get(), nullptr);
            continue;
        }
        // A damaged packet is dropped; the decoder recovers at the next one it can use.
        avcodec_send_packet(d.codec.get(), d.packet.get());
        // The packet remains ours whether the decoder took or refused it.
        av_packet_unref(d.packet.get());
    }
}

bool VideoFileDecoder::copyFrame(Bitmap& out) {
    Impl& d = *impl_;
    // Converts at the frame's own size, so nothing is scaled. current is kept, so the same frame
    // can be copied again.
    return d.hasCurrent &&
           d.converter.convert(*d.current, {d.current->width, d.current->height}, out);
}

}  // namespace lumetra
