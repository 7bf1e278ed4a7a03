/*
 * Encodes PCM to AAC-LC packets. Samples become interleaved float, pass through libswresample into
 * planar float, wait in a FIFO and leave it in frames of the encoder's size. append, appendSilence
 * and flush all feed resample, which ends in encodeWholeFrames; sendFrame then passes the finished
 * packets to the sink. make returns only encoders whose open succeeded, so the other methods use
 * the FFmpeg objects without testing for null. After flush no more input is taken.
 */
#include "Platform/Media/AACEncoder.h"

#include "Platform/Media/FFmpegError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace lumetra {

namespace {

// Appends the first channels channels of every frame of buffer to out as float.
template <typename Sample>
void appendInterleaved(const AudioBufferView& buffer, int channels, double scale,
                       std::vector<float>& out) {
    const std::size_t frames = buffer.frames;
    const std::size_t offset = out.size();
    out.resize(offset + frames * std::size_t(channels));
    float* destination = out.data() + offset;
    if (buffer.isInterleaved()) {
        const auto* source = static_cast<const Sample*>(buffer.interleaved);
        // The step covers all channels of the buffer, even those not taken. With 4 channels in the
        // buffer and 2 wanted, frame 1 starts at index 4 and gives samples 4 and 5.
        const std::size_t step = std::size_t(buffer.channels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                *destination++ = float(double(source[frame * step + std::size_t(channel)]) * scale);
            }
        }
    } else {
        // Planar input is woven into frame order, so both branches leave the same layout: every
        // wanted channel of frame 0, then of frame 1.
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                const auto* plane = static_cast<const Sample*>(buffer.planes[std::size_t(channel)]);
                *destination++ = float(double(plane[frame]) * scale);
            }
        }
    }
}

}  // namespace

std::expected<std::unique_ptr<AACEncoder>, EncoderError> AACEncoder::make(
    const AACEncoderSettings& settings, double inputRate, int inputChannels) {
    // Written as a negated comparison so that NaN is refused too; isfinite then catches infinity.
    if (!(inputRate > 0) || !std::isfinite(inputRate) || inputChannels < 1 ||
        settings.sampleRate <= 0 || settings.channels < 1) {
        return std::unexpected(invalidInput(
            fmt::format("AAC cannot encode {} channels at {} Hz", inputChannels, inputRate)));
    }
    std::unique_ptr<AACEncoder> encoder(new AACEncoder(settings, inputRate, inputChannels));
    // When open fails, the half-built encoder is destroyed on return, and its destructor frees
    // whatever had been allocated.
    if (auto opened = encoder->open(); !opened) {
        return std::unexpected(opened.error());
    }
    return encoder;
}

std::expected<void, EncoderError> AACEncoder::open() {
    routeFFmpegLog();
    // Asked for by name, so that another AAC encoder in the FFmpeg build is not picked instead.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) {
        return std::unexpected(ffmpegError(AVERROR_ENCODER_NOT_FOUND, "finding the AAC encoder"));
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the AAC encoder"));
    }
    const int outChannels = settings_.channels;
    // Planar float is the format used from here to the encoder: the resampler's output, the FIFO
    // and the frame must all agree with it.
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = settings_.sampleRate;
    av_channel_layout_default(&context_->ch_layout, outChannels);
    context_->bit_rate = settings_.bitRate;
    context_->profile = FF_PROFILE_AAC_LOW;
    // One tick is one output sample, so a frame's pts is simply a sample index.
    context_->time_base = AVRational{1, settings_.sampleRate};
    if (int status = avcodec_open2(context_, codec, nullptr); status < 0) {
        return std::unexpected(ffmpegError(status, "opening the AAC encoder"));
    }

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, inputChannels_);
    // Converts rate, layout and packing in one step. The resampler takes a whole number of hertz,
    // so the input rate is rounded for it.
    const int status = swr_alloc_set_opts2(&resampler_, &context_->ch_layout, AV_SAMPLE_FMT_FLTP,
                                           settings_.sampleRate, &inLayout, AV_SAMPLE_FMT_FLT,
                                           int(std::lround(inputRate_)), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (status < 0 || resampler_ == nullptr) {
        return std::unexpected(
            ffmpegError(status < 0 ? status : AVERROR(ENOMEM), "setting up the resampler"));
    }
    // Output channel c takes input channel c; a mono input feeds them all, at unity gain.
    std::vector<double> matrix(std::size_t(outChannels * inputChannels_), 0.0);
    // Rows are outputs and columns are inputs. With 3 inputs and 2 outputs, entries 0 and 4 become
    // 1 and input 2 is dropped. An output without an input of its number keeps a row of zeros and
    // stays silent, unless the input is mono.
    for (int out = 0; out < outChannels; ++out) {
        const int in = inputChannels_ == 1 ? 0 : out;
        if (in < inputChannels_) {
            matrix[std::size_t(out * inputChannels_ + in)] = 1.0;
        }
    }
    // The matrix has to be set before swr_init, which builds the mixing from it.
    if (int set = swr_set_matrix(resampler_, matrix.data(), inputChannels_); set < 0) {
        return std::unexpected(ffmpegError(set, "setting the channel map"));
    }
    if (int initialised = swr_init(resampler_); initialised < 0) {
        return std::unexpected(ffmpegError(initialised, "starting the resampler"));
    }
    // Four frames is only the starting size; the FIFO grows when more is written.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, outChannels, context_->frame_size * 4);
    if (fifo_ == nullptr) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "setting up the AAC frame queue"));
    }
    // av_frame_get_buffer works out the size of the buffers from the format, sample count and
    // layout, so these come first.
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->nb_samples = context_->frame_size;
    frame_->sample_rate = settings_.sampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    if (int allocated = av_frame_get_buffer(frame_, 0); allocated < 0) {
        return std::unexpected(ffmpegError(allocated, "allocating the AAC frame"));
    }
    converted_.resize(std::size_t(outChannels));
    convertedPlanes_.resize(std::size_t(outChannels));
    return {};
}

// Also runs after a failed open, when some of the pointers are still null; the FFmpeg free
// functions called here accept that.
AACEncoder::~AACEncoder() {
    if (fifo_ != nullptr) {
        av_audio_fifo_free(fifo_);
    }
    swr_free(&resampler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

int AACEncoder::frameSize() const {
    return context_->frame_size;
}

int AACEncoder::initialPadding() const {
    return context_->initial_padding;
}

std::int64_t AACEncoder::nextSampleIndex() const {
    // Samples already taken into frames plus those waiting in the FIFO: after two frames of 1024
    // with 100 waiting, the result is 2148.
    return nextFramePts_ + av_audio_fifo_size(fifo_);
}

std::span<const std::uint8_t> AACEncoder::extradata() const {
    if (context_->extradata == nullptr) {
        return {};
    }
    // A view of the codec context's own memory, valid only as long as this encoder lives.
    return {context_->extradata, std::size_t(context_->extradata_size)};
}

std::expected<void, EncoderError> AACEncoder::append(const AudioBufferView& buffer,
                                                     const PacketSink& sink) {
    if (flushed_) {
        return std::unexpected(invalidInput("the AAC encoder was already flushed"));
    }
    // The resampler was set up for a single rate, so the rate must match exactly.
    if (buffer.sampleRate != inputRate_) {
        return std::unexpected(invalidInput(fmt::format("a buffer at {} Hz for an encoder at {} Hz",
                                                        buffer.sampleRate, inputRate_)));
    }
    if (buffer.channels < inputChannels_ || !buffer.hasData()) {
        return std::unexpected(invalidInput(fmt::format(
            "a buffer of {} channels for an encoder of {}", buffer.channels, inputChannels_)));
    }
    // Must return before resample: data() of an empty vector may be null, and resample takes null
    // as the order to drain the resampler.
    if (buffer.frames == 0) {
        return {};
    }
    interleaved_.clear();
    switch (buffer.format) {
        case AudioSampleFormat::float32:
            appendInterleaved<float>(buffer, inputChannels_, 1.0, interleaved_);
            break;
        case AudioSampleFormat::int16:
            // Full scale is mapped to 1: -32768 becomes -1.0 and 16384 becomes 0.5. The 32-bit
            // case does the same with 2 to the power of 31.
            appendInterleaved<std::int16_t>(buffer, inputChannels_, 1.0 / 32768.0, interleaved_);
            break;
        case AudioSampleFormat::int32:
            appendInterleaved<std::int32_t>(buffer, inputChannels_, 1.0 / 2147483648.0,
                                            interleaved_);
            break;
        case AudioSampleFormat::float64:
            return std::unexpected(invalidInput("64-bit float samples are not taken"));
    }
    return resample(interleaved_.data(), buffer.frames, sink);
}

std::expected<void, EncoderError> AACEncoder::appendSilence(std::size_t inputFrames,
                                                            const PacketSink& sink) {
    if (flushed_) {
        return std::unexpected(invalidInput("the AAC encoder was already flushed"));
    }
    // Silence goes in by blocks, so a long gap needs no large buffer: 10000 frames are fed as
    // 4096, 4096 and 1808. The zeros are written once and read again for each block.
    constexpr std::size_t block = 4096;
    interleaved_.assign(block * std::size_t(inputChannels_), 0.0f);
    while (inputFrames > 0) {
        const std::size_t frames = std::min(inputFrames, block);
        if (auto done = resample(interleaved_.data(), frames, sink); !done) {
            return done;
        }
        inputFrames -= frames;
    }
    return {};
}

// Converts one stretch of input and encodes each whole frame that results. A null input with 0
// frames makes swr_convert give out what it still holds, which flush uses.
std::expected<void, EncoderError> AACEncoder::resample(const float* interleaved, std::size_t frames,
                                                       const PacketSink& sink) {
    // An upper bound that includes samples held back from earlier calls, so the output has room
    // for them as well.
    const int capacity = swr_get_out_samples(resampler_, int(frames));
    if (capacity < 0) {
        return std::unexpected(ffmpegError(capacity, "resampling"));
    }
    // The planes only grow and are reused between calls. The pointers are taken again each time
    // because a resize may move the data.
    for (std::size_t channel = 0; channel < converted_.size(); ++channel) {
        if (converted_[channel].size() < std::size_t(capacity)) {
            converted_[channel].resize(std::size_t(capacity));
        }
        convertedPlanes_[channel] = reinterpret_cast<std::uint8_t*>(converted_[channel].data());
    }
    const auto* input = reinterpret_cast<const std::uint8_t*>(interleaved);
    const int produced = swr_convert(resampler_, convertedPlanes_.data(), capacity,
                                     interleaved == nullptr ? nullptr : &input, int(frames));
    if (produced < 0) {
        return std::unexpected(ffmpegError(produced, "resampling"));
    }
    if (produced > 0 &&
        av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convertedPlanes_.data()), produced) <
            produced) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "queueing samples for AAC"));
    }
    return encodeWholeFrames(sink);
}

std::expected<void, EncoderError> AACEncoder::encodeWholeFrames(const PacketSink& sink) {
    const int size = context_->frame_size;
    // What does not fill a frame stays for the next call: with 2500 samples waiting and frames of
    // 1024, two are encoded and 452 remain.
    while (av_audio_fifo_size(fifo_) >= size) {
        // The encoder may still hold a reference to the last frame's buffer. This call then gives
        // the frame a buffer of its own, so that the samples being encoded are not overwritten.
        if (int writable = av_frame_make_writable(frame_); writable < 0) {
            return std::unexpected(ffmpegError(writable, "preparing the AAC frame"));
        }
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), size);
        frame_->pts = nextFramePts_;
        // Advanced before sending, because these samples have left the FIFO whether or not the
        // encoder takes them.
        nextFramePts_ += size;
        if (auto sent = sendFrame(frame_, sink); !sent) {
            return sent;
        }
    }
    return {};
}

std::expected<void, EncoderError> AACEncoder::completeFrame(const PacketSink& sink) {
    const int size = context_->frame_size;
    const int waiting = av_audio_fifo_size(fifo_) % size;
    // Without this return, a FIFO that ends on a frame boundary would get a whole extra frame of
    // silence.
    if (waiting == 0) {
        return {};
    }
    // With frames of 1024 and 300 samples waiting, 724 zeros are added. Samples still inside the
    // resampler are not counted; flush drains those first.
    const int missing = size - waiting;
    for (auto& plane : converted_) {
        if (plane.size() < std::size_t(missing)) {
            plane.resize(std::size_t(missing));
        }
        // The resampler's output planes serve as the source of silence; their old content is
        // already in the FIFO.
        std::fill_n(plane.begin(), missing, 0.0f);
    }
    for (std::size_t channel = 0; channel < converted_.size(); ++channel) {
        convertedPlanes_[channel] = reinterpret_cast<std::uint8_t*>(converted_[channel].data());
    }
    if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(convertedPlanes_.data()), missing) <
        missing) {
        return std::unexpected(ffmpegError(AVERROR(ENOMEM), "queueing samples for AAC"));
    }
    return encodeWholeFrames(sink);
}

std::expected<void, EncoderError> AACEncoder::flush(const PacketSink& sink) {
    if (flushed_) {
        return {};
    }
    // The order matters: the resampler's tail may add samples to the FIFO, so the padding can only
    // be worked out after it.
    if (auto tail = resample(nullptr, 0, sink); !tail) {
        return tail;
    }
    if (auto padded = completeFrame(sink); !padded) {
        return padded;
    }
    // Set only once the padding has succeeded, so a flush that failed earlier can be called again.
    // A repeated flush after this point returns success and sends nothing.
    flushed_ = true;
    // A null frame tells the encoder that the input has ended, and sendFrame then collects the
    // packets it had held back.
    return sendFrame(nullptr, sink);
}

std::expected<void, EncoderError> AACEncoder::sendFrame(AVFrame* frame, const PacketSink& sink) {
    if (int sent = avcodec_send_frame(context_, frame); sent < 0) {
        return std::unexpected(ffmpegError(sent, "encoding AAC"));
    }
    // One frame may yield no packet or several. Taking them all until EAGAIN or the end leaves the
    // encoder ready to accept the next frame.
    while (true) {
        const int received = avcodec_receive_packet(context_, packet_);
        // EAGAIN: the encoder wants more input before its next frame.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return {};
        }
        if (received < 0) {
            return std::unexpected(ffmpegError(received, "receiving AAC output"));
        }
        // An empty sink is allowed; the packets are then dropped.
        if (sink) {
            sink(AACPacket{{packet_->data, std::size_t(packet_->size)}, packet_->pts});
        }
        // Releases the packet's data, which is why the sink must copy whatever it wants to keep.
        av_packet_unref(packet_);
    }
}

}  // namespace lumetra
