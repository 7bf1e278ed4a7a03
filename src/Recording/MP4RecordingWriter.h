#pragma once

#include "Platform/Files/FileSink.h"
#include "Platform/Media/AACEncoder.h"
#include "Platform/Media/H264EncodePipeline.h"
#include "Platform/Media/MP4Muxer.h"
#include "Recording/RecordingFileWriter.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumetra {

// The MP4 file of one recording: H.264 through libx264, AAC through FFmpeg's encoder, muxed in
// fragments (MP4Muxer) into the session's own file. Write queue only.
//
// The write queue converts each picture while an encoding thread encodes the one before
// (H264EncodePipeline); the encoded pictures come back through a small locked list that the
// write queue empties into the muxer on each append and at the finish, so that only the write
// queue touches the muxer.
//
// Sound keeps the capture time of each buffer on the picture's clock: the samples go into the
// encoder back to back, a buffer that comes more than half a buffer after the end of the sound
// written leaves silence in between, one that starts more than half a buffer before that end
// is skipped. The encoder's priming sits at the start of the track, so the first sample of
// sound plays at its own time.
class MP4RecordingWriter final : public RecordingFileWriter {
public:
    struct Setup {
        // The file, created by the session.
        std::unique_ptr<FileSink> file;
        H264EncoderSettings video;
        // With the capture format's rate and channels; none for a video-only file.
        std::optional<AACEncoderSettings> audio;
        double audioInputRate = 0;
        int audioInputChannels = 0;
        double fragmentInterval = 2;
        // The first frame's time on the monotonic clock.
        double startedAtMonotonic = 0;
    };

    // Which step of the set-up failed.
    enum class Stage { create, videoInput, startWriting };
    struct SetupFailure {
        Stage stage = Stage::create;
        RecordingError error;
    };

    // Opens the encoders and writes the file's header. An audio encoder that cannot be opened
    // leaves a video-only file (hasAudioTrack false). On failure the file stays for the
    // session to remove.
    static std::expected<std::unique_ptr<MP4RecordingWriter>, SetupFailure> make(Setup setup);
    ~MP4RecordingWriter() override;

    std::expected<void, RecordingError> appendVideo(const PackedPixels& picture,
                                                    std::int64_t pts) override;
    std::expected<bool, RecordingError> appendAudio(const AudioBufferView& buffer,
                                                    double seconds) override;
    bool hasAudioTrack() const override { return audio_ != nullptr; }

    std::int64_t framesAppended() const override { return framesAppended_; }
    std::int64_t audioBuffersAppended() const override { return audioBuffersAppended_; }
    std::optional<double> lastEncodedPTS() const override;
    Canvas canvasSize() const override { return canvas_; }
    double startedAtMonotonic() const override { return startedAtMonotonic_; }

    std::expected<void, RecordingError> finishWriting() override;
    void discard() override;

    static constexpr int videoTimeScale = 600;

private:
    MP4RecordingWriter() = default;

    // The encoding thread's packet, into encoded_.
    void takeVideoPacket(const H264Packet& packet);
    // encoded_ into the muxer, oldest first.
    void writeEncodedVideo();
    void onVideoPacket(const H264Packet& packet);
    void onAudioPacket(const AACPacket& packet);
    void writeHeldVideo(std::int64_t duration);
    // The first failure is kept; the file is written no further.
    RecordingError fail(RecordingError error);
    RecordingError failedEncoder(const EncoderError& error);

    struct EncodedPicture {
        std::vector<std::uint8_t> bytes;
        std::int64_t pts = 0;
        bool isKeyFrame = false;
    };
    std::mutex encodedLock_;  // guards encoded_ and spare_
    std::vector<EncodedPicture> encoded_;
    // Emptied pictures whose bytes keep their capacity, so that the steady state allocates
    // nothing.
    std::vector<EncodedPicture> spare_;
    std::vector<EncodedPicture> draining_;  // the write queue's

    // Destroyed (its thread ended) before the list above.
    std::unique_ptr<H264EncodePipeline> video_;
    std::unique_ptr<AACEncoder> audio_;
    std::unique_ptr<MP4Muxer> muxer_;
    std::filesystem::path path_;
    AACEncoder::PacketSink audioSink_;

    Canvas canvas_;
    double startedAtMonotonic_ = 0;
    std::int64_t framesAppended_ = 0;
    std::int64_t audioBuffersAppended_ = 0;
    std::optional<std::int64_t> lastPTS_;
    std::optional<double> lastAudioSeconds_;
    // Output samples of priming at the start of the track.
    std::int64_t audioPriming_ = 0;

    // Each encoded picture waits for the next one, whose time gives its duration.
    std::vector<std::uint8_t> heldVideo_;
    std::int64_t heldPTS_ = 0;
    bool heldKey_ = false;
    bool holding_ = false;
    std::int64_t lastDuration_ = videoTimeScale / 30;

    std::optional<RecordingError> failure_;
    bool closed_ = false;
};

}  // namespace lumetra
