/*
 * Encodes packed BGRA or RGBA pictures to H.264 by converting them with libswscale and passing the
 * planes to libx264. encode is convert followed by encodeConverted on a picture the encoder owns,
 * and a caller may run the two halves itself with pictures from makePlanarPicture. convert works
 * with source_, converters_ and the settings, while encodeConverted, flush and drain work with the
 * codec context, the packet and the picture times; this split lets the halves run side by side.
 * Picture times must rise strictly, and flush ends the encoder's use.
 */
#include "Platform/Media/H264Encoder.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace lumetra {

int H264EncoderSettings::conversionThreadsFor(int height) {
    // The division rounds down, so the clamp matters at both ends: 240 rows give 0, raised to 1,
    // and 4320 rows give 16, lowered to 8.
    return std::clamp(height / 270, 1, 8);
}

int H264EncoderSettings::encoderThreadsFor(int height) {
    // The cores this process may run on (taskset), as libx264 counts them.
    cpu_set_t cores;
    int available = 0;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        available = CPU_COUNT(&cores);
    }
    // Without a usable affinity mask, the machine's core count stands in. hardware_concurrency may
    // return 0 when it cannot tell, hence the floor of 1.
    if (available <= 0) {
        available = int(std::max(1u, std::thread::hardware_concurrency()));
    }
    // Rounded up to whole macroblocks: 1080 rows make 68 macroblock rows, and 68 / 8 allows 8
    // threads, so 16 cores give 8 and 4 cores give 4. A height of 100 makes 7 rows, and the inner
    // max keeps clamp's upper bound from falling to 0, below its lower one.
    const int macroblockRows = (height + 15) / 16;
    return std::clamp(available, 1, std::max(1, macroblockRows / 8));
}

H264PlanarPicture::H264PlanarPicture(H264PlanarPicture&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)) {}

H264PlanarPicture& H264PlanarPicture::operator=(H264PlanarPicture&& other) noexcept {
    // Without this test a self-assignment would free the frame and leave the picture empty.
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

H264PlanarPicture::~H264PlanarPicture() {
    // av_frame_free accepts a null frame, so default-made and moved-from pictures need no test.
    av_frame_free(&frame_);
}

std::expected<std::unique_ptr<H264Encoder>, EncoderError> H264Encoder::make(
    const H264EncoderSettings& settings) {
    // 4:2:0 halves both chroma dimensions, so an odd width or height has no whole number of chroma
    // samples.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0) {
        return std::unexpected(
            invalidInput(fmt::format("H.264 needs an even, positive picture size, not {}x{}",
                                     settings.width, settings.height)));
    }
    if (settings.timeBaseNumerator <= 0 || settings.timeBaseDenominator <= 0) {
        return std::unexpected(invalidInput("H.264 needs a positive time base"));
    }
    std::unique_ptr<H264Encoder> encoder(new H264Encoder(settings));
    // When open fails partway, the destructor frees whatever it had allocated by then.
    if (auto opened = encoder->open(); !opened) {
        return std::unexpected(opened.error());
    }
    return encoder;
}

std::expected<void, EncoderError> H264Encoder::open() {
    routeFFmpegLog();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return std::unexpected(ffmpegError(AVERROR_ENCODER_NOT_FOUND, "finding libx264"));
    }
    context_ = avcodec_alloc_context3(codec);
    source_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || source_ == nullptr || packet_ == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up libx264"));
    }
    const auto& s = settings_;
    context_->width = s.width;
    context_->height = s.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = AVRational{s.timeBaseNumerator, s.timeBaseDenominator};
    // The expected rate, kept at 1 or more so that the fraction stays valid. The time of each
    // picture comes from its pts in time_base.
    context_->framerate = AVRational{std::max(s.fps, 1), 1};
    context_->gop_size = std::max(s.keyFrameInterval, 1);
    // Without B-frames no picture is held back for reordering, so packets leave in picture order.
    context_->max_b_frames = 0;
    context_->bit_rate = s.bitRate;
    if (s.maxBitRate > 0) {
        context_->rc_max_rate = s.maxBitRate;
        // The buffer is counted in bits: a cap of 6,000,000 bit/s and 0.5 seconds give 3,000,000.
        context_->rc_buffer_size = int(std::llround(double(s.maxBitRate) * s.bufferSeconds));
    }
    context_->thread_count = s.threads;
    // These four fields only label the stream. The conversion set up in converter() has to produce
    // the same matrix and range, or players show shifted colors.
    context_->color_range = AVCOL_RANGE_MPEG;
    context_->color_primaries = AVCOL_PRI_BT709;
    context_->color_trc = AVCOL_TRC_BT709;
    context_->colorspace = AVCOL_SPC_BT709;
    if (s.globalHeader) {
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset.c_str(), 0);
    if (!s.tune.empty()) {
        av_dict_set(&options, "tune", s.tune.c_str(), 0);
    }
    av_dict_set(&options, "profile", s.profile.c_str(), 0);
    // A forced picture becomes an IDR, which a player can start from, not just an I-frame.
    av_dict_set(&options, "forced-idr", "1", 0);
    // x264-params takes a list separated by colons: sliced threads with a lookahead of 10 give
    // "sliced-threads=1:rc-lookahead=10". A lookahead of 0 is passed on as a real value, and a
    // negative one is left out.
    std::string parameters;
    if (s.slicedThreads) {
        parameters = "sliced-threads=1";
    }
    if (s.lookahead >= 0) {
        parameters += fmt::format("{}rc-lookahead={}", parameters.empty() ? "" : ":", s.lookahead);
    }
    if (!parameters.empty()) {
        av_dict_set(&options, "x264-params", parameters.c_str(), 0);
    }
    // The codec may be null here because the context was allocated for it. avcodec_open2 replaces
    // the dictionary with the options it did not use, so it is freed whether or not the open
    // succeeded.
    const int status = avcodec_open2(context_, nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        return std::unexpected(ffmpegError(status, "opening libx264"));
    }
    return {};
}

std::expected<H264PlanarPicture, EncoderError> H264Encoder::makePlanarPicture() const {
    H264PlanarPicture picture;
    picture.frame_ = av_frame_alloc();
    AVFrame* frame = picture.frame_;
    if (frame == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "allocating the picture for libx264"));
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = settings_.width;
    frame->height = settings_.height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    // Format and size must be set first, as the planes are sized from them. An alignment of 0 lets
    // FFmpeg choose one that suits the CPU. On failure the picture's destructor frees the frame.
    if (int allocated = av_frame_get_buffer(frame, 0); allocated < 0) {
        return std::unexpected(ffmpegError(allocated, "allocating the picture for libx264"));
    }
    return picture;
}

H264Encoder::~H264Encoder() {
    for (SwsContext* converter : converters_) {
        sws_freeContext(converter);
    }
    av_packet_free(&packet_);
    av_frame_free(&source_);
    avcodec_free_context(&context_);
}

std::span<const std::uint8_t> H264Encoder::extradata() const {
    if (context_ == nullptr || context_->extradata == nullptr) {
        return {};
    }
    // Points into the codec context, so the span is valid only as long as the encoder.
    return {context_->extradata, std::size_t(context_->extradata_size)};
}

SwsContext* H264Encoder::converter(PixelFormat format) {
    // A reference into the array: one converter per pixel order, built by the first picture that
    // needs it and kept until the destructor. A failed setup leaves the entry null, and the next
    // picture tries again.
    SwsContext*& converter = converters_[format == PixelFormat::bgra ? 0 : 1];
    if (converter == nullptr) {
        const int width = settings_.width;
        const int height = settings_.height;
        converter = sws_alloc_context();
        if (converter == nullptr) {
            return nullptr;
        }
        av_opt_set_int(converter, "srcw", width, 0);
        av_opt_set_int(converter, "srch", height, 0);
        av_opt_set_int(converter, "src_format",
                       format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA, 0);
        av_opt_set_int(converter, "dstw", width, 0);
        av_opt_set_int(converter, "dsth", height, 0);
        av_opt_set_int(converter, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(converter, "sws_flags", SWS_BICUBIC, 0);
        // Set as an option because the thread count has to be known to sws_init_context. Negative
        // values count as 0.
        av_opt_set_int(converter, "threads", std::max(settings_.conversionThreads, 0), 0);
        if (sws_init_context(converter, nullptr, nullptr) < 0) {
            sws_freeContext(converter);
            converter = nullptr;
            return nullptr;
        }
        // Full-range RGB in, BT.709 limited-range YCbCr out, as the stream is tagged.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 and the 0 after the tables are the source's full range and the output's limited
        // one. Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed
        // point, leaves the picture otherwise unchanged.
        sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return converter;
}

std::expected<void, EncoderError> H264Encoder::convertInto(SwsContext* converter,
                                                           const PackedPixels& picture,
                                                           AVFrame* into) {
    // The converter takes frames by reference; this one borrows the caller's pixels for the
    // call only, so its buffer frees nothing.
    source_->width = picture.width;
    source_->height = picture.height;
    source_->format = picture.format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    source_->data[0] = const_cast<std::uint8_t*>(picture.data);
    source_->linesize[0] = picture.stride;
    // Covers whole rows with their padding: a 1920x1080 picture with a stride of 7680 gives
    // 8,294,400 bytes. The read-only flag tells FFmpeg that it may not write into the caller's
    // pixels.
    source_->buf[0] = av_buffer_create(
        source_->data[0], std::size_t(picture.stride) * std::size_t(picture.height),
        [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (source_->buf[0] == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "preparing the pixel conversion"));
    }
    const int converted = sws_scale_frame(converter, into, source_);
    // Released before the result is looked at, so that source_ keeps no pointer to the caller's
    // pixels after a failure either.
    av_buffer_unref(&source_->buf[0]);
    source_->data[0] = nullptr;
    if (converted < 0) {
        return std::unexpected(ffmpegError(converted, "converting the picture"));
    }
    return {};
}

std::expected<void, EncoderError> H264Encoder::encode(const PackedPixels& picture, std::int64_t pts,
                                                      bool forceKeyFrame, const PacketSink& sink) {
    // encodeConverted tests this too; testing here spares a conversion whose result would be
    // refused. A picture that is not later than the last one is refused only after its conversion.
    if (flushed_) {
        return std::unexpected(invalidInput("the H.264 encoder was already flushed"));
    }
    if (!picture_.frame_) {
        // Made on the first call: an encoder fed through the pipeline converts into the
        // pipeline's own pictures and never needs this one.
        auto made = makePlanarPicture();
        if (!made) {
            return std::unexpected(made.error());
        }
        picture_ = std::move(*made);
    }
    if (auto converted = convert(picture, picture_); !converted) {
        return converted;
    }
    return encodeConverted(picture_, pts, forceKeyFrame, sink);
}

// Leaves the codec context and the picture times alone, which is what allows encodeConverted to
// run on another thread. Two conversions at once would collide in source_ and converters_.
std::expected<void, EncoderError> H264Encoder::convert(const PackedPixels& picture,
                                                       H264PlanarPicture& into) {
    if (picture.width != settings_.width || picture.height != settings_.height) {
        return std::unexpected(
            invalidInput(fmt::format("a {}x{} picture for a {}x{} encoder", picture.width,
                                     picture.height, settings_.width, settings_.height)));
    }
    // Four bytes per pixel: a width of 1920 needs a stride of at least 7680. A negative stride, as
    // for rows stored bottom up, is refused as well.
    if (picture.data == nullptr || picture.stride < 4 * picture.width) {
        return std::unexpected(invalidInput("a picture without pixels"));
    }
    if (into.frame_ == nullptr) {
        return std::unexpected(invalidInput("a converted picture without planes"));
    }
    SwsContext* scale = converter(picture.format);
    if (scale == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the pixel conversion"));
    }
    // The encoder may still hold a reference to the planes it was last given.
    if (int writable = av_frame_make_writable(into.frame_); writable < 0) {
        return std::unexpected(ffmpegError(writable, "preparing the picture"));
    }
    return convertInto(scale, picture, into.frame_);
}

std::expected<void, EncoderError> H264Encoder::encodeConverted(H264PlanarPicture& converted,
                                                               std::int64_t pts, bool forceKeyFrame,
                                                               const PacketSink& sink) {
    if (flushed_) {
        return std::unexpected(invalidInput("the H.264 encoder was already flushed"));
    }
    if (converted.frame_ == nullptr) {
        return std::unexpected(invalidInput("a converted picture without planes"));
    }
    if (lastPts_ && pts <= *lastPts_) {
        return std::unexpected(invalidInput(
            fmt::format("picture time {} is not later than the previous {}", pts, *lastPts_)));
    }
    // Key frames also by time, so that pictures coming slower than the rate still get one
    // within the limit.
    const double unit = double(settings_.timeBaseNumerator) / settings_.timeBaseDenominator;
    // Half a unit of slack absorbs rounding: at 1/30 second per unit and a limit of 2 seconds the
    // threshold is about 1.983, so a picture 60 units after the key frame is forced even if the
    // product falls just short of 2, and one at 59 units (about 1.967) is not. Before the first
    // key packet there is nothing to measure from.
    if (settings_.keyFrameSeconds > 0 && lastKeyPts_ &&
        double(pts - *lastKeyPts_) * unit >= settings_.keyFrameSeconds - unit / 2) {
        forceKeyFrame = true;
    }
    AVFrame* frame = converted.frame_;
    frame->pts = pts;
    // Written for every picture because frames are reused: a type left from an earlier forced
    // picture would force this one too.
    frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (int sent = avcodec_send_frame(context_, frame); sent < 0) {
        return std::unexpected(ffmpegError(sent, "encoding a picture"));
    }
    // Set once libx264 has taken the picture, so the time of a picture that failed to send can be
    // used again.
    lastPts_ = pts;
    return drain(sink, false);
}

std::expected<void, EncoderError> H264Encoder::flush(const PacketSink& sink) {
    if (flushed_) {
        return {};
    }
    // Set before sending, so a flush that fails is not repeated: the next call returns success
    // without draining.
    flushed_ = true;
    // A null frame tells libavcodec that no more input comes and switches it to draining.
    if (int sent = avcodec_send_frame(context_, nullptr); sent < 0) {
        return std::unexpected(ffmpegError(sent, "flushing the H.264 encoder"));
    }
    return drain(sink, true);
}

std::expected<void, EncoderError> H264Encoder::drain(const PacketSink& sink, bool untilEnd) {
    while (true) {
        const int received = avcodec_receive_packet(context_, packet_);
        // After a picture this is the normal end: libx264 wants more input before it gives another
        // packet. While draining no input will follow, so the same code is returned as an error
        // below, and the loop ends at AVERROR_EOF.
        if (received == AVERROR(EAGAIN) && !untilEnd) {
            return {};
        }
        if (received == AVERROR_EOF) {
            return {};
        }
        if (received < 0) {
            return std::unexpected(ffmpegError(received, "receiving H.264 output"));
        }
        const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        if (key) {
            // Taken from the output rather than from the request, so key frames that libx264
            // places itself also restart the keyFrameSeconds clock.
            lastKeyPts_ = packet_->pts;
        }
        // With an empty sink the packets are still received and dropped, which keeps the encoder
        // moving.
        if (sink) {
            sink(H264Packet{
                {packet_->data, std::size_t(packet_->size)}, key, packet_->pts, packet_->dts});
        }
        // Frees the data the sink was just shown; a sink that needs the bytes later has to copy
        // them.
        av_packet_unref(packet_);
    }
}

}  // namespace lumetra
