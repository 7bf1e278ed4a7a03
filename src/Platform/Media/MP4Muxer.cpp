/*
 * Drives libavformat's MP4 muxer with a custom AVIOContext whose write and seek callbacks land in
 * a FileSink. Calls run make, start, packet writes, then finish or close; started_ and closed_
 * turn away packets outside that span. Data passes from a packet call through av_write_frame into
 * the output buffer and on to the sink at a flush. Errors return the same way: a callback's code
 * stays in the AVIOContext, and fail keeps the first one in failure_ for later calls.
 */
#include "Platform/Media/MP4Muxer.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace lumetra {

namespace {

// Bytes gathered before they go to the sink; a fragment goes out whole at its end in any case.
constexpr int outputBufferSize = 256 * 1024;

// The memory comes from av_mallocz because the codec parameters take it over and
// avformat_free_context later frees it with libavutil's allocator. The zeroed tail is the padding
// libavcodec requires after extradata, as its bit readers may run past the end; extradata_size
// leaves it out.
std::expected<void, EncoderError> copyExtradata(AVCodecParameters& parameters,
                                                const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return {};
    }
    parameters.extradata =
        static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters.extradata == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "copying the codec configuration"));
    }
    std::memcpy(parameters.extradata, bytes.data(), bytes.size());
    parameters.extradata_size = int(bytes.size());
    return {};
}

}  // namespace

std::expected<std::unique_ptr<MP4Muxer>, EncoderError> MP4Muxer::make(
    std::unique_ptr<FileSink> sink, const Settings& settings) {
    if (!sink) {
        return std::unexpected(invalidInput("an MP4 file needs somewhere to go"));
    }
    if (settings.video.width <= 0 || settings.video.height <= 0 || settings.video.timeScale <= 0) {
        return std::unexpected(invalidInput("an MP4 video track needs a size and a time scale"));
    }
    if (settings.audio && (settings.audio->sampleRate <= 0 || settings.audio->channels < 1)) {
        return std::unexpected(invalidInput("an MP4 audio track needs a rate and channels"));
    }
    // The constructor is private, which rules out std::make_unique. The object stays at one heap
    // address, as open gives libavformat a raw this pointer. If open fails halfway, the destructor
    // frees what was set up and closes the sink.
    std::unique_ptr<MP4Muxer> muxer(new MP4Muxer(std::move(sink)));
    if (auto opened = muxer->open(settings); !opened) {
        return std::unexpected(opened.error());
    }
    return muxer;
}

std::expected<void, EncoderError> MP4Muxer::open(const Settings& settings) {
    routeFFmpegLog();
    fragmentSeconds_ = settings.fragmentSeconds;
    videoTimeScale_ = settings.video.timeScale;
    audioSampleRate_ = settings.audio ? settings.audio->sampleRate : 0;
    if (int made = avformat_alloc_output_context2(&context_, nullptr, "mp4", nullptr); made < 0) {
        return std::unexpected(ffmpegError(made, "setting up the MP4 muxer"));
    }
    packet_ = av_packet_alloc();
    auto* buffer = static_cast<unsigned char*>(av_malloc(outputBufferSize));
    if (packet_ == nullptr || buffer == nullptr) {
        // packet_ is a member and goes with release, but no AVIOContext owns the buffer yet, so it
        // has to be freed here; av_free accepts null.
        av_free(buffer);
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the MP4 muxer"));
    }
    output_ = avio_alloc_context(buffer, outputBufferSize, 1, this, nullptr, &MP4Muxer::writeBytes,
                                 &MP4Muxer::seekBytes);
    if (output_ == nullptr) {
        av_free(buffer);
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the MP4 output"));
    }
    context_->pb = output_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Every packet call hands what the muxer emitted to the sink: a finished fragment reaches
    // the disk at once.
    context_->flush_packets = 1;

    AVStream* video = avformat_new_stream(context_, nullptr);
    if (video == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "adding the video track"));
    }
    videoStream_ = video->index;
    video->time_base = AVRational{1, settings.video.timeScale};
    AVCodecParameters& v = *video->codecpar;
    // These fields only label the track: limited-range BT.709, 4:2:0, square pixels. No pixels are
    // converted to match, so the encoded stream has to be that already.
    v.codec_type = AVMEDIA_TYPE_VIDEO;
    v.codec_id = AV_CODEC_ID_H264;
    v.width = settings.video.width;
    v.height = settings.video.height;
    v.format = AV_PIX_FMT_YUV420P;
    v.color_range = AVCOL_RANGE_MPEG;
    v.color_primaries = AVCOL_PRI_BT709;
    v.color_trc = AVCOL_TRC_BT709;
    v.color_space = AVCOL_SPC_BT709;
    v.sample_aspect_ratio = AVRational{1, 1};
    if (auto copied = copyExtradata(v, settings.video.extradata); !copied) {
        return copied;
    }

    if (settings.audio) {
        AVStream* audio = avformat_new_stream(context_, nullptr);
        if (audio == nullptr) {
            return std::unexpected(ffmpegError(AVERROR(ENOMEM), "adding the audio track"));
        }
        audioStream_ = audio->index;
        audio->time_base = AVRational{1, settings.audio->sampleRate};
        AVCodecParameters& a = *audio->codecpar;
        a.codec_type = AVMEDIA_TYPE_AUDIO;
        a.codec_id = AV_CODEC_ID_AAC;
        a.sample_rate = settings.audio->sampleRate;
        a.frame_size = settings.audio->frameSize;
        av_channel_layout_default(&a.ch_layout, settings.audio->channels);
        if (auto copied = copyExtradata(a, settings.audio->extradata); !copied) {
            return copied;
        }
    }
    return {};
}

MP4Muxer::~MP4Muxer() {
    close();
}

// The first error stays: if a write fails on a full disk and the sink's close then fails too,
// finish still reports the full disk.
EncoderError MP4Muxer::fail(int code, const char* doing) {
    if (!failure_) {
        failure_ = ffmpegError(code, doing);
    }
    return *failure_;
}

std::expected<void, EncoderError> MP4Muxer::start() {
    if (failure_) {
        return std::unexpected(*failure_);
    }
    if (started_ || closed_) {
        return std::unexpected(invalidInput("the MP4 file was already started"));
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "video_track_timescale", videoTimeScale_, 0);
    if (fragmentSeconds_ > 0) {
        av_dict_set(&options, "movflags", "empty_moov", 0);
        // frag_duration counts microseconds, so 2.5 seconds becomes 2500000.
        av_dict_set_int(&options, "frag_duration", std::llround(fragmentSeconds_ * 1e6), 0);
    }
    const int written = avformat_write_header(context_, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before the result is looked at, on success and failure alike.
    av_dict_free(&options);
    if (written < 0) {
        return std::unexpected(
            fail(output_->error < 0 ? output_->error : written, "writing the MP4 header"));
    }
    started_ = true;
    // avio_flush returns nothing; a sink failure during it shows up only in the context's error
    // field, hence the second check.
    avio_flush(output_);
    if (output_->error < 0) {
        return std::unexpected(fail(output_->error, "writing the MP4 header"));
    }
    return {};
}

std::expected<void, EncoderError> MP4Muxer::writeVideo(std::span<const std::uint8_t> data,
                                                       std::int64_t pts, std::int64_t duration,
                                                       bool isKeyFrame) {
    return write(videoStream_, data, pts, duration, isKeyFrame);
}

std::expected<void, EncoderError> MP4Muxer::writeAudio(std::span<const std::uint8_t> data,
                                                       std::int64_t pts, std::int64_t duration) {
    // Without audio the index is still -1, which would reach outside the stream array in write.
    if (audioStream_ < 0) {
        return std::unexpected(invalidInput("the MP4 file has no audio track"));
    }
    return write(audioStream_, data, pts, duration, true);
}

std::expected<void, EncoderError> MP4Muxer::write(int stream, std::span<const std::uint8_t> data,
                                                  std::int64_t pts, std::int64_t duration,
                                                  bool key) {
    if (failure_) {
        return std::unexpected(*failure_);
    }
    if (!started_ || closed_) {
        return std::unexpected(invalidInput("the MP4 file is not open for packets"));
    }
    if (data.empty()) {
        return std::unexpected(invalidInput("an empty packet"));
    }
    // The packet only borrows the bytes: the muxer copies what it keeps.
    av_packet_unref(packet_);
    packet_->data = const_cast<std::uint8_t*>(data.data());
    packet_->size = int(data.size());
    packet_->stream_index = stream;
    packet_->pts = pts;
    packet_->dts = pts;
    packet_->duration = duration;
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    const AVRational unit{1, stream == videoStream_ ? videoTimeScale_ : audioSampleRate_};
    // avformat_write_header may change a stream's time base, so times are converted from the
    // caller's unit at each call. With a video scale of 600 and a stream base of 1/1200, a pts of
    // 300 becomes 600.
    av_packet_rescale_ts(packet_, unit, context_->streams[stream]->time_base);
    // av_write_frame does no interleaving of its own: packets reach the muxer in call order, so
    // the caller decides how the tracks mix and keeps each track's times rising.
    const int written = av_write_frame(context_, packet_);
    // The caller's bytes may be gone after the return, so the reused packet must not keep pointing
    // at them.
    packet_->data = nullptr;
    packet_->size = 0;
    if (written < 0 || output_->error < 0) {
        return std::unexpected(
            fail(output_->error < 0 ? output_->error : written, "writing to the MP4 file"));
    }
    return {};
}

std::expected<void, EncoderError> MP4Muxer::finish() {
    if (closed_) {
        return std::unexpected(failure_.value_or(invalidInput("the MP4 file was already closed")));
    }
    // A trailer needs a written header, and after a failure nothing more may be sent, so both
    // cases go straight to the cleanup.
    if (!failure_ && started_) {
        const int written = av_write_trailer(context_);
        if (written < 0 || output_->error < 0) {
            fail(output_->error < 0 ? output_->error : written, "finishing the MP4 file");
        } else {
            avio_flush(output_);
            if (output_->error < 0) {
                fail(output_->error, "finishing the MP4 file");
            }
        }
    }
    const bool wasStarted = started_;
    // Freeing the output drops whatever its buffer still holds, so this has to follow the flush
    // above. The sink is closed even after a failure, and its error counts only when no earlier
    // one is kept.
    release();
    if (auto closed = sink_->close(); !closed && !failure_) {
        fail(AVERROR(closed.error()), "closing the MP4 file");
    }
    if (failure_) {
        return std::unexpected(*failure_);
    }
    if (!wasStarted) {
        return std::unexpected(invalidInput("the MP4 file was never started"));
    }
    return {};
}

void MP4Muxer::close() {
    if (closed_) {
        return;
    }
    if (output_ != nullptr && !failure_) {
        // What the muxer already emitted; a fragment still being gathered is lost.
        avio_flush(output_);
    }
    release();
    if (sink_) {
        sink_->close();
    }
}

// Frees without writing; finish and close flush first where that still applies. Setting closed_
// keeps later packet calls off the freed context, and the pointers end up null, so a second call
// frees nothing twice.
void MP4Muxer::release() {
    closed_ = true;
    if (context_ != nullptr) {
        // The custom output is ours to free.
        context_->pb = nullptr;
        avformat_free_context(context_);
        context_ = nullptr;
    }
    if (output_ != nullptr) {
        // avio_context_free leaves the buffer alone. libavformat may have replaced the one open
        // allocated, so the context's current pointer is the one to free.
        av_freep(&output_->buffer);
        avio_context_free(&output_);
    }
    av_packet_free(&packet_);
}

int MP4Muxer::writeBytes(void* opaque, std::uint8_t* bytes, int size) {
    auto* muxer = static_cast<MP4Muxer*>(opaque);
    auto written = muxer->sink_->write({bytes, std::size_t(size)});
    if (!written) {
        return AVERROR(written.error());
    }
    return size;
}

std::int64_t MP4Muxer::seekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* muxer = static_cast<MP4Muxer*>(opaque);
    if (whence & AVSEEK_SIZE) {
        auto size = muxer->sink_->size();
        return size ? *size : AVERROR(size.error());
    }
    // AVSEEK_FORCE is a hint flag added to whence; masked off, SEEK_SET and its like remain for
    // the sink. An ordinary file needs this seeking to go back and fill in its mdat size.
    auto at = muxer->sink_->seek(offset, whence & ~AVSEEK_FORCE);
    return at ? *at : AVERROR(at.error());
}

}  // namespace lumetra
