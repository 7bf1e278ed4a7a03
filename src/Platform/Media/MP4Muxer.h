#pragma once

#include "Platform/Files/FileSink.h"
#include "Platform/Media/EncoderError.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace lumetra {

// An MP4 file of one H.264 track and an optional AAC track, written by libavformat's "mp4"
// muxer through an AVIOContext over a FileSink. Fragmented, when a fragment length is given:
// the moov goes out empty at the start and a fragment (moof and mdat) at least every
// fragmentSeconds of media, each on disk as soon as it is complete, so a file cut off anywhere
// plays up to its last whole fragment. Write failures carry the sink's errno as AVERROR(errno).
// Once a write has failed, nothing more is written and every later call fails with that error.
// One thread at a time.
class MP4Muxer {
public:
    struct VideoTrack {
        int width = 0;
        int height = 0;
        // SPS and PPS, Annex B, as the encoder gives them with a global header.
        std::vector<std::uint8_t> extradata;
        int timeScale = 600;  // units per second of the packet times
    };
    struct AudioTrack {
        int sampleRate = 0;  // also the unit of the packet times
        int channels = 0;
        // The AudioSpecificConfig.
        std::vector<std::uint8_t> extradata;
        int frameSize = 1024;
    };
    struct Settings {
        VideoTrack video;
        std::optional<AudioTrack> audio;
        // 0 or less: an ordinary file whose moov is written at the end.
        double fragmentSeconds = 0;
    };

    // Sets the muxer up over the sink, writing nothing yet.
    static std::expected<std::unique_ptr<MP4Muxer>, EncoderError> make(
        std::unique_ptr<FileSink> sink, const Settings& settings);
    // Frees the muxer; a file not finished stays as far as it was written.
    ~MP4Muxer();
    MP4Muxer(const MP4Muxer&) = delete;
    MP4Muxer& operator=(const MP4Muxer&) = delete;

    bool hasAudio() const { return audioStream_ >= 0; }

    // Writes the file header (ftyp and, fragmented, the empty moov) to the disk.
    std::expected<void, EncoderError> start();
    // One H.264 access unit (Annex B) at pts, lasting duration, in the video time scale.
    // Decode order is presentation order (no B-frames).
    std::expected<void, EncoderError> writeVideo(std::span<const std::uint8_t> data,
                                                 std::int64_t pts, std::int64_t duration,
                                                 bool isKeyFrame);
    // One raw AAC frame at pts, in samples.
    std::expected<void, EncoderError> writeAudio(std::span<const std::uint8_t> data,
                                                 std::int64_t pts, std::int64_t duration);
    // Writes what is held and the trailer, then closes the file. Fails with the first error of
    // the file's writes; the file is closed either way. At most once.
    std::expected<void, EncoderError> finish();
    // Closes the file without a trailer.
    void close();

    // The first write failure, if any.
    const std::optional<EncoderError>& failure() const { return failure_; }

private:
    explicit MP4Muxer(std::unique_ptr<FileSink> sink) : sink_(std::move(sink)) {}
    std::expected<void, EncoderError> open(const Settings& settings);
    std::expected<void, EncoderError> write(int stream, std::span<const std::uint8_t> data,
                                            std::int64_t pts, std::int64_t duration, bool key);
    EncoderError fail(int code, const char* doing);
    void release();

    static int writeBytes(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence);

    std::unique_ptr<FileSink> sink_;
    AVFormatContext* context_ = nullptr;
    AVIOContext* output_ = nullptr;
    AVPacket* packet_ = nullptr;
    int videoStream_ = -1;
    int audioStream_ = -1;
    double fragmentSeconds_ = 0;
    int videoTimeScale_ = 600;
    int audioSampleRate_ = 0;
    bool started_ = false;
    bool closed_ = false;
    std::optional<EncoderError> failure_;
};

}  // namespace lumetra
