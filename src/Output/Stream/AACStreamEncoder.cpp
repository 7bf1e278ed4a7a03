/*
 * Turns timed program audio buffers into stamped AAC frames, keeping a timeline that ties the
 * encoder's sample indexes to the stream clock. An incoming buffer is checked and compared with
 * the time its first sample is due; gaps are filled or start a new timeline segment, and then the
 * samples go in. Finished packets come back through a callback inside those same calls, so
 * stamping runs under the lock that encode already holds.
 */
#include "Output/Stream/AACStreamEncoder.h"

#include <fmt/format.h>

#include <cmath>

namespace lumetra {

std::string AACStreamEncoderError::description() const {
    return fmt::format("{}({}): {}",
                       kind == Kind::converterCreate ? "converterCreate" : "unsupportedFormat",
                       status, detail);
}

std::expected<std::unique_ptr<AACStreamEncoder>, AACStreamEncoderError> AACStreamEncoder::make(
    double sampleRate, int channels, std::int64_t bitrate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || channels < 1) {
        return std::unexpected(
            AACStreamEncoderError{AACStreamEncoderError::Kind::unsupportedFormat, 0,
                                  fmt::format("{} channels at {} Hz", channels, sampleRate)});
    }
    // Six input channels make a two-channel encoder; accepts then takes any buffer with at least
    // two.
    auto encoder = AACEncoder::make({outputRate, 2, bitrate}, sampleRate, std::min(channels, 2));
    if (!encoder) {
        return std::unexpected(AACStreamEncoderError{AACStreamEncoderError::Kind::converterCreate,
                                                     encoder.error().code, encoder.error().text});
    }
    return std::unique_ptr<AACStreamEncoder>(new AACStreamEncoder(std::move(*encoder)));
}

bool AACStreamEncoder::accepts(const AudioBufferView& buffer) const {
    return buffer.sampleRate == encoder_->inputRate() && buffer.frames > 0 &&
           buffer.channels >= encoder_->inputChannels() && buffer.hasData() &&
           buffer.format != AudioSampleFormat::float64;
}

std::vector<EncodedAudioFrame> AACStreamEncoder::encode(const AudioBufferView& buffer,
                                                        double timestampMs) {
    std::lock_guard guard(lock_);
    std::vector<EncodedAudioFrame> frames;
    if (!accepts(buffer) || !std::isfinite(timestampMs)) {
        return frames;
    }
    const auto sink = [this, &frames](const AACPacket& packet) { collect(packet, frames); };
    const double rate = encoder_->inputRate();
    const double durationMs = double(buffer.frames) * 1000.0 / rate;
    // The first segment must exist before any samples go in, because collect reads the front
    // segment.
    if (!expectedMs_) {
        segments_.push_back({encoder_->nextSampleIndex(), timestampMs});
        // With 480 frames at 48 kHz a buffer lasts 10 ms, so a lag of 5 ms is ignored and one of 6
        // ms adds 288 silent samples. An early buffer has a negative gap and is appended as it is.
        expectedMs_ = timestampMs;
    } else if (const double gapMs = timestampMs - *expectedMs_; gapMs > durationMs / 2) {
        if (gapMs <= maximumFillMs) {
            // Buffers went missing upstream: keep the sound in step with their times.
            const auto silence = std::size_t(std::llround(gapMs * rate / 1000.0));
            if (!encoder_->appendSilence(silence, sink)) {
                return frames;
            }
            *expectedMs_ += double(silence) * 1000.0 / rate;
        } else {
            // Packets put out here are still stamped on the old segment. The index for the new one
            // is read only afterwards.
            if (!encoder_->completeFrame(sink)) {
                return frames;
            }
            segments_.push_back({encoder_->nextSampleIndex(), timestampMs});
            expectedMs_ = timestampMs;
        }
    }
    // If this fails the due time stays put, so the next buffer on time looks one duration late and
    // the loss is filled as a gap.
    if (encoder_->append(buffer, sink)) {
        *expectedMs_ += durationMs;
    }
    return frames;
}

void AACStreamEncoder::collect(const AACPacket& packet, std::vector<EncodedAudioFrame>& out) {
    // The packet holds the samples of the frame that began at this output-sample index; the
    // first one is the encoder's priming and is stamped with the timeline's start.
    const std::int64_t sample = packet.pts + encoder_->initialPadding();
    // Moves on once the next segment has begun, always leaving one to stamp from. With a segment
    // at sample 48000 and 5000 ms, sample 49024 gets about 5021.33 ms.
    while (segments_.size() > 1 && segments_[1].firstSample <= sample) {
        segments_.pop_front();
    }
    const Segment& segment = segments_.front();
    double stamp =
        segment.startMs + double(sample - segment.firstSample) * 1000.0 / double(outputRate);
    // A restarted segment may begin before the last stamp given out; such a frame repeats that
    // stamp.
    if (lastStampMs_ && stamp < *lastStampMs_) {
        stamp = *lastStampMs_;
    }
    lastStampMs_ = stamp;
    out.push_back({{packet.data.begin(), packet.data.end()}, stamp});
}

}  // namespace lumetra
