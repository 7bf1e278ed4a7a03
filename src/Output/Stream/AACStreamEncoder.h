#pragma once

#include "Output/Stream/EncodedAudioFrame.h"
#include "Platform/Media/AACEncoder.h"
#include "Platform/Media/AudioBufferView.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

struct AACStreamEncoderError {
    enum class Kind { converterCreate, unsupportedFormat };
    Kind kind = Kind::unsupportedFormat;
    int status = 0;  // FFmpeg's error code
    std::string detail;

    std::string description() const;
    friend bool operator==(const AACStreamEncoderError&, const AACStreamEncoderError&) = default;
};

// The live stream's audio: program audio of one rate and channel count (only the first two
// channels are used; mono goes to both at unity gain) as raw AAC-LC frames at 48 kHz stereo,
// 1024 samples each, stamped in milliseconds on the stream clock.
//
// The timeline runs on from the first buffer while the buffers' own times agree with it. A
// buffer more than half its own duration late (buffers dropped upstream) has the gap filled
// with silence, up to 1 s; a longer gap restarts the timeline at the buffer's own time. Frame
// times never go back. encode holds a lock throughout; any thread.
class AACStreamEncoder {
public:
    static constexpr double frameDurationMs = 1024.0 / 48.0;
    static constexpr int outputRate = 48000;
    static constexpr double maximumFillMs = 1000.0;

    static std::expected<std::unique_ptr<AACStreamEncoder>, AACStreamEncoderError> make(
        double sampleRate, int channels, std::int64_t bitrate);

    // The AAC frames completed by this buffer, possibly none. A buffer of another rate, of no
    // frames, with fewer channels than the encoder's or of 64-bit floats gives none and leaves
    // the timeline as it was.
    std::vector<EncodedAudioFrame> encode(const AudioBufferView& buffer, double timestampMs);

    double inputRate() const { return encoder_->inputRate(); }
    int inputChannels() const { return encoder_->inputChannels(); }

private:
    struct Segment {
        std::int64_t firstSample = 0;  // output-sample index at which the segment begins
        double startMs = 0;
    };

    explicit AACStreamEncoder(std::unique_ptr<AACEncoder> encoder) : encoder_(std::move(encoder)) {}
    bool accepts(const AudioBufferView& buffer) const;
    void collect(const AACPacket& packet, std::vector<EncodedAudioFrame>& out);

    std::mutex lock_;
    std::unique_ptr<AACEncoder> encoder_;
    std::optional<double> expectedMs_;  // when the next input sample is due
    std::deque<Segment> segments_;
    std::optional<double> lastStampMs_;
};

}  // namespace lumetra
