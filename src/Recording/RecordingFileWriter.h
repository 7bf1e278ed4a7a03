#pragma once

#include "Platform/Media/AudioBufferView.h"
#include "Platform/Media/PackedPixels.h"
#include "Recording/RecordingError.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace lumetra {

// The MP4 file of one recording as its session sees it when finishing: the muxer with its
// H.264 and AAC encoders, set up by the first frame, which attaches it to the session. Used on
// the session's write queue only; destroyed there after the finish. A writer destroyed without
// a finish (its session released) leaves the file as far as it was written.
class RecordingFileWriter {
public:
    struct Canvas {
        std::int64_t width = 0;
        std::int64_t height = 0;

        bool operator==(const Canvas&) const = default;
    };

    virtual ~RecordingFileWriter() = default;

    // Encodes one picture of the canvas size at pts, in units of 1/600 s from the first frame,
    // later than the last one written. Once a write has failed, every call fails with that
    // error and writes nothing.
    virtual std::expected<void, RecordingError> appendVideo(const PackedPixels& picture,
                                                            std::int64_t pts) = 0;
    // One audio buffer whose first sample was captured `seconds` after the first frame. False
    // when the buffer was skipped: no audio track, a time not after the last buffer's, a buffer
    // that starts well before the end of the sound written, or one that does not fit the
    // track's format.
    virtual std::expected<bool, RecordingError> appendAudio(const AudioBufferView& buffer,
                                                            double seconds) = 0;
    virtual bool hasAudioTrack() const = 0;

    // Video frames and audio buffers written into the file so far.
    virtual std::int64_t framesAppended() const = 0;
    virtual std::int64_t audioBuffersAppended() const = 0;
    // Presentation time of the last video frame written, in seconds from the first frame.
    virtual std::optional<double> lastEncodedPTS() const = 0;
    // The picture size the file was set up with.
    virtual Canvas canvasSize() const = 0;
    // The first frame's time on the monotonic clock: the origin of every time in the file.
    virtual double startedAtMonotonic() const = 0;

    // Flushes both encoders, writes what they still hold and the trailer, and closes the file.
    // Fails when that or any earlier write of the file failed; the file is then closed as far
    // as it was written, and every whole fragment of it plays. Called at most once.
    virtual std::expected<void, RecordingError> finishWriting() = 0;
    // Closes the file without a trailer and removes it: nothing worth keeping was written.
    // Called at most once, instead of finishWriting.
    virtual void discard() = 0;
};

}  // namespace lumetra
