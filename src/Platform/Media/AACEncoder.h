#pragma once

#include "Platform/Media/AudioBufferView.h"
#include "Platform/Media/EncoderError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace lumetra {

// How an AAC encoder is set up; the stream and the recording each fill one.
struct AACEncoderSettings {
    int sampleRate = 48000;  // of the AAC output
    int channels = 2;        // of the AAC output
    std::int64_t bitRate = 128000;
};

// One raw AAC frame (no ADTS header), valid only during the sink call. pts counts output
// samples: the first frame, the encoder's priming, is at -AACEncoder::initialPadding().
struct AACPacket {
    std::span<const std::uint8_t> data;
    std::int64_t pts = 0;
};

// AAC-LC through FFmpeg's native "aac" encoder, fed through libswresample from PCM of one rate
// and channel count. Each output channel takes the input channel of the same number; a mono
// input feeds every output channel at unity gain (libswresample's own mono matrix would be
// 3 dB quieter); channels beyond the output's are dropped. Synchronous: frames reach the sink
// on the calling thread. One thread at a time.
class AACEncoder {
public:
    using PacketSink = std::function<void(const AACPacket&)>;

    // Fails for a rate that is not positive or a channel count below 1.
    static std::expected<std::unique_ptr<AACEncoder>, EncoderError> make(
        const AACEncoderSettings& settings, double inputRate, int inputChannels);
    ~AACEncoder();
    AACEncoder(const AACEncoder&) = delete;
    AACEncoder& operator=(const AACEncoder&) = delete;

    // Takes the first inputChannels channels of every frame of the buffer. Refuses a buffer of
    // another rate, with fewer channels, without data, or of 64-bit floats.
    std::expected<void, EncoderError> append(const AudioBufferView& buffer, const PacketSink& sink);
    // Appends that many frames of silence at the input rate.
    std::expected<void, EncoderError> appendSilence(std::size_t inputFrames,
                                                    const PacketSink& sink);
    // Pads the samples that wait for a whole AAC frame with silence and encodes that frame.
    std::expected<void, EncoderError> completeFrame(const PacketSink& sink);
    // Encodes everything still held (end of a file). Nothing can be appended after it.
    std::expected<void, EncoderError> flush(const PacketSink& sink);

    const AACEncoderSettings& settings() const { return settings_; }
    double inputRate() const { return inputRate_; }
    int inputChannels() const { return inputChannels_; }
    // Output samples per AAC frame (1024).
    int frameSize() const;
    // Output samples of priming in front of the first input sample.
    int initialPadding() const;
    // The output-sample index that the next input sample will get.
    std::int64_t nextSampleIndex() const;
    // The AudioSpecificConfig of the output.
    std::span<const std::uint8_t> extradata() const;

private:
    AACEncoder(const AACEncoderSettings& settings, double inputRate, int inputChannels)
        : settings_(settings), inputRate_(inputRate), inputChannels_(inputChannels) {}
    std::expected<void, EncoderError> open();
    std::expected<void, EncoderError> resample(const float* interleaved, std::size_t frames,
                                               const PacketSink& sink);
    std::expected<void, EncoderError> encodeWholeFrames(const PacketSink& sink);
    std::expected<void, EncoderError> sendFrame(AVFrame* frame, const PacketSink& sink);

    AACEncoderSettings settings_;
    double inputRate_;
    int inputChannels_;
    AVCodecContext* context_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> interleaved_;             // the input as float, inputChannels per frame
    std::vector<std::vector<float>> converted_;  // resampler output, one plane per channel
    std::vector<std::uint8_t*> convertedPlanes_;
    std::int64_t nextFramePts_ = 0;
    bool flushed_ = false;
};

}  // namespace lumetra
