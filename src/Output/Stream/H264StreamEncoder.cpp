/*
 * Turns pictures into length-prefixed H.264 frames by driving an H264EncodePipeline. A picture
 * enters through encode on the caller's thread, and the pipeline's packets come back to handle on
 * the encoding thread, which splits off the parameter sets, attaches a decoder record when they
 * changed and calls the frame handler. The two sides share session_, retired_ and the key frame
 * request under lock_, which is not held across encode, finish or the handler. An empty session_
 * means torn down: encode and finish then succeed without doing anything, and handle drops its
 * packet.
 */
#include "Output/Stream/H264StreamEncoder.h"

#include "Platform/Media/H264Bitstream.h"
#include "Platform/Runtime/WorkerNiceness.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace lumetra {

std::string H264StreamEncoderError::description() const {
    return fmt::format("{}({}): {}", kind == Kind::sessionCreate ? "sessionCreate" : "encode",
                       status, detail);
}

H264EncoderSettings H264StreamEncoder::settingsFor(int width, int height, int fps,
                                                   std::int64_t bitrate) {
    H264EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    // A rate of zero or less becomes 1 here, but the key frame interval below still looks at the
    // rate as given: 30 gives 60 frames, 0 gives 1 << 30.
    settings.fps = std::max(fps, 1);
    settings.bitRate = bitrate;
    // The cap is 110 % of the average: 6000000 bit/s gives 6600000.
    settings.maxBitRate = std::llround(double(bitrate) * 1.1);
    settings.bufferSeconds = 1.0;
    // Without a frame rate only the time limit applies.
    settings.keyFrameInterval = fps > 0 ? 2 * fps : 1 << 30;
    settings.keyFrameSeconds = 2.0;
    settings.profile = "high";
    settings.preset = std::string(preset);
    settings.tune = "zerolatency";
    settings.timeBaseNumerator = 1;
    settings.timeBaseDenominator = 1000;
    settings.globalHeader = false;
    settings.threads = H264EncoderSettings::encoderThreadsFor(height);
    settings.conversionThreads = H264EncoderSettings::conversionThreadsFor(height);
    // Like the stream's queue: a stream drops what it cannot send, the program must not.
    settings.niceness = belowRenderingNiceness;
    return settings;
}

std::expected<std::unique_ptr<H264StreamEncoder>, H264StreamEncoderError> H264StreamEncoder::make(
    int width, int height, int fps, std::int64_t bitrate, FrameHandler onFrame) {
    std::unique_ptr<H264StreamEncoder> encoder(new H264StreamEncoder(std::move(onFrame)));
    // The callback holds a bare pointer, which stays good because the encoder lives on the heap at
    // a fixed address and its destructor joins the encoding thread before the members go.
    H264StreamEncoder* self = encoder.get();
    auto session =
        H264EncodePipeline::make(settingsFor(width, height, fps, bitrate),
                                 [self](const H264Packet& packet) { self->handle(packet); });
    if (!session) {
        return std::unexpected(H264StreamEncoderError{H264StreamEncoderError::Kind::sessionCreate,
                                                      session.error().code, session.error().text});
    }
    encoder->session_ = std::move(*session);
    return encoder;
}

H264StreamEncoder::~H264StreamEncoder() {
    invalidate();
    // The pipeline is moved out under the lock but released after it: handle takes lock_ on the
    // encoding thread, so joining that thread with the lock held could deadlock.
    std::shared_ptr<H264EncodePipeline> retired;
    {
        std::lock_guard guard(lock_);
        retired = std::move(retired_);
    }
    // Joins the encoding thread, which delivers nothing more.
    retired.reset();
}

void H264StreamEncoder::forceNextKeyFrame() {
    std::lock_guard guard(lock_);
    forceNext_ = true;
}

void H264StreamEncoder::invalidate() {
    std::lock_guard guard(lock_);
    // A repeated call finds session_ empty and leaves retired_ alone.
    if (session_) {
        session_->cancel();
        retired_ = std::move(session_);
    }
    // An encode in progress keeps its own reference.
}

std::expected<void, H264StreamEncoderError> H264StreamEncoder::finish() {
    std::shared_ptr<H264EncodePipeline> session;
    {
        std::lock_guard guard(lock_);
        // The copied pointer keeps the pipeline alive if invalidate runs meanwhile, and waiting
        // outside the lock lets handle take it to deliver the remaining frames.
        session = session_;
    }
    if (!session) {
        return {};
    }
    if (auto finished = session->finish(); !finished) {
        return std::unexpected(H264StreamEncoderError{
            H264StreamEncoderError::Kind::encode, finished.error().code, finished.error().text});
    }
    return {};
}

std::expected<void, H264StreamEncoderError> H264StreamEncoder::encode(const PixelBuffer& buffer,
                                                                      std::int64_t timestampMs) {
    return encode(buffer.pixels(), timestampMs);
}

std::expected<void, H264StreamEncoderError> H264StreamEncoder::encode(const PackedPixels& picture,
                                                                      std::int64_t timestampMs) {
    std::shared_ptr<H264EncodePipeline> session;
    bool force = false;
    {
        std::lock_guard guard(lock_);
        session = session_;
        // Read and cleared in one step, so one request forces one picture, and a request arriving
        // after this goes to the next one.
        force = std::exchange(forceNext_, false);
    }
    if (!session) {
        return {};
    }
    auto encoded = session->encode(picture, timestampMs, force);
    if (!encoded) {
        return std::unexpected(H264StreamEncoderError{H264StreamEncoderError::Kind::encode,
                                                      encoded.error().code, encoded.error().text});
    }
    return {};
}

void H264StreamEncoder::handle(const H264Packet& packet) {
    {
        std::lock_guard guard(lock_);
        if (!session_) {
            return;  // torn down while encoding: frames in flight are not delivered
        }
    }
    EncodedVideoFrame frame;
    frame.isKeyframe = packet.isKeyFrame;
    frame.timestampMs = packet.pts;
    frame.nalus.reserve(packet.data.size() + 16);
    // Both spans point into packet.data, so they hold only during this call; what is kept for
    // later is copied into sets below.
    std::span<const std::uint8_t> sps;
    std::span<const std::uint8_t> pps;
    H264Bitstream::forEachAnnexBUnit(packet.data, [&](std::span<const std::uint8_t> unit) {
        const auto type = H264Bitstream::unitType(unit);
        // Parameter sets travel in avcC, as a format description would hold them.
        if (type == H264Bitstream::sps) {
            if (sps.empty()) {
                sps = unit;
            }
        } else if (type == H264Bitstream::pps) {
            if (pps.empty()) {
                pps = unit;
            }
        } else {
            H264Bitstream::appendLengthPrefixed(frame.nalus, unit);
        }
    });
    // The record copies bytes 1 to 3 of the SPS, hence at least four. A key frame that repeats the
    // previous sets gets no avcC.
    if (frame.isKeyframe && sps.size() >= 4 && pps.size() >= 4) {
        std::vector<std::vector<std::uint8_t>> sets{{sps.begin(), sps.end()},
                                                    {pps.begin(), pps.end()}};
        if (sets != lastParameterSets_) {
            frame.avcC = makeAVCC(sps, pps);
            lastParameterSets_ = std::move(sets);
        }
    }
    // The lock is free here, so the handler may itself call forceNextKeyFrame or invalidate.
    if (onFrame_) {
        onFrame_(std::move(frame));
    }
}

std::vector<std::uint8_t> H264StreamEncoder::makeAVCC(std::span<const std::uint8_t> sps,
                                                      std::span<const std::uint8_t> pps) {
    std::vector<std::uint8_t> record;
    // Eleven fixed bytes, the two sets and up to four at the end: an SPS of 25 bytes and a PPS of
    // 5 with profile 100 make 45.
    record.reserve(11 + sps.size() + pps.size() + 4);
    const std::uint8_t profile = sps.size() > 1 ? sps[1] : 0;
    record.push_back(0x01);
    record.push_back(profile);
    record.push_back(sps.size() > 2 ? sps[2] : 0);
    record.push_back(sps.size() > 3 ? sps[3] : 0);
    record.push_back(0xFF);  // 4-byte NAL lengths
    record.push_back(0xE1);  // one SPS
    record.push_back(std::uint8_t(sps.size() >> 8));
    record.push_back(std::uint8_t(sps.size()));
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(0x01);  // one PPS
    record.push_back(std::uint8_t(pps.size() >> 8));
    record.push_back(std::uint8_t(pps.size()));
    record.insert(record.end(), pps.begin(), pps.end());
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        // 4:2:0, 8-bit luma and chroma, no SPS extensions.
        for (std::uint8_t byte : {0xFD, 0xF8, 0xF8, 0x00}) {
            record.push_back(byte);
        }
    }
    return record;
}

}  // namespace lumetra
