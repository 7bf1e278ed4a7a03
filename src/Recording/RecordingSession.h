#pragma once

#include "Audio/ProgramAudioBuffer.h"
#include "Concurrency/LockedState.h"
#include "Platform/Audio/AudioCaptureGraph.h"
#include "Platform/Files/FileSink.h"
#include "Platform/Media/AACEncoder.h"
#include "Platform/Media/H264Encoder.h"
#include "Platform/Media/PackedPixels.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PixelSize.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UUID.h"
#include "Recording/FrameCounts.h"
#include "Recording/Recording.h"
#include "Recording/RecordingError.h"
#include "Recording/RecordingFileWriter.h"
#include "Recording/RecordingTarget.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class CanvasFitter;

// The writer of one MP4 file for one recorded target, with its own serial write queue
// ("com.korrin.lumetra.recording." and its UUID). Frames and program audio are handed over
// without a copy and written on the queue; the first frame there fixes the canvas and sets the
// file up. Finishing hands every requester the same Recording once, or none when no usable
// file exists. Work on the queue holds the session weakly: a session released before its
// finish delivers nothing and leaves its file as far as it was written.
//
// Fields set at creation are read on any thread; the file writer, the canvas fitter and the
// finish state belong to the write queue; the counter boxes, the sizes and lastError are read
// under their own locks. Frames come from one thread at a time (the main thread for the
// output, the camera's thread for a camera), audio from the audio thread; neither intake
// allocates once the session runs.
class RecordingSession : public std::enable_shared_from_this<RecordingSession> {
public:
    using Completion = std::function<void(std::optional<Recording>)>;
    using FailureCallback = std::function<void(const RecordingError&)>;
    // Creates a file that nobody else has; fails with an errno (EEXIST when the name is taken).
    using FileCreator =
        std::function<std::expected<std::unique_ptr<FileSink>, int>(const std::filesystem::path&)>;

    struct Configuration {
        UUID id;
        RecordingTarget target;
        std::string displayLabel;
        // The recordings folder; the file is named there at creation.
        std::filesystem::path directory;
        std::optional<UUID> sessionID;
        // The program audio's format; none makes a video-only file.
        std::optional<AudioCaptureFormat> audioFormat;
        // Seconds of media between movie fragments; 0 or less makes an unfragmented file.
        double fragmentInterval = 2;
        // Start of the recording session on the monotonic clock, in seconds.
        std::optional<double> timelineOrigin;
        // The picture size to record at when a frame brings no source size of its own.
        std::optional<PixelSize> canvasHint;
        // Told of the first writer error, on the write queue.
        FailureCallback onFailure;
        // Where completions asked for on the main queue go; MainQueue::shared() when empty.
        std::shared_ptr<MainQueue> mainQueue;
        // The wall clock that dates and names the file; the system's when empty.
        WallClock clock;
        // FileSink::createExclusive when empty.
        FileCreator createFile;
    };

    // Names the file, creates it empty so that no other writer takes the name, and makes the
    // write queue. A file that cannot be created fails the first frame's set-up.
    static std::shared_ptr<RecordingSession> make(Configuration configuration);
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    const UUID& id() const { return configuration_.id; }
    const RecordingTarget& target() const { return configuration_.target; }
    const std::string& displayLabel() const { return configuration_.displayLabel; }
    WallClockTime startedAt() const { return startedAt_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::optional<UUID>& sessionID() const { return configuration_.sessionID; }
    const std::optional<AudioCaptureFormat>& audioFormat() const {
        return configuration_.audioFormat;
    }
    const std::optional<double>& timelineOrigin() const { return configuration_.timelineOrigin; }
    double fragmentInterval() const { return configuration_.fragmentInterval; }

    // One frame at time `at` (monotonic seconds), held by reference until the queue has
    // written it; sourceSize is the full size of the picture it was made from (the output
    // passes the program's unscaled size, cameras none). Paced (1/120 s between frames), at
    // most 4 pending: a frame closer to the last or a fifth is dropped and counted.
    void append(std::shared_ptr<const PixelBuffer> frame, std::optional<PixelSize> sourceSize,
                double at);
    // The same for packed rows top-down that owner keeps alive.
    void append(const PackedPixels& pixels, std::shared_ptr<const void> owner,
                std::optional<PixelSize> sourceSize, double at);
    // False when the pacing would skip a frame at `at`: asked before rendering one. Any thread.
    bool wouldAcceptFrameAt(double at) const;
    // A picture that lives only on the GPU, offered at `at`: true when the pacing takes it, and
    // its read-back is then handed over with appendSnapshot (or dropSnapshot when none is
    // made). A frame the pacing skips is counted. Main thread.
    bool reserveSnapshot(double at);
    // The read-back of a reserved snapshot, which passed the pacing already.
    void appendSnapshot(const PackedPixels& pixels, std::shared_ptr<const void> owner, double at);
    // A reserved snapshot that was not made, counted as dropped for the reason.
    void dropSnapshot(std::int64_t FrameCounts::*reason);
    // Reserved snapshots whose read-back has not been handed over yet. Any thread.
    int snapshotsInFlight() const;
    // The picture offered last, offered again: counted, nothing is written.
    void countRepeated();
    // One frame offered and dropped for the reason (a field of FrameCounts). Any thread.
    void countDropped(std::int64_t FrameCounts::*reason);
    // One program audio buffer and its capture time (monotonic seconds), in the session's
    // audio format. At most 32 pending; more are discarded. Audio thread.
    void append(const ProgramAudioBuffer& buffer, double captureTime);

    // What became of the frames offered so far. Any thread.
    FrameCounts frameCounts() const { return counts_.get(); }
    // Frames written and dropped so far, for other threads.
    LockedState<std::int64_t>& framesWrittenBox() { return framesWritten_; }
    LockedState<std::int64_t>& droppedFrameCountBox() { return droppedFrames_; }
    std::int64_t droppedFrameCount() const { return droppedFrames_.get(); }
    // The first writer error, kept. Any thread.
    std::optional<RecordingError> lastError() const { return lastError_.get(); }
    // The canvas, once the first frame on the queue fixed it; black filler frames are made at
    // this size. Any thread.
    std::optional<PixelSize> snapshotCanvas() const { return snapshotCanvas_.get(); }
    // The size the file was set up with; none until it exists. Any thread.
    std::optional<PixelSize> publishedVideoSize() const { return publishedVideoSize_.get(); }
    // Frames and audio buffers handed over and not yet handled on the queue. Any thread.
    std::int64_t pendingFrameCount() const;
    std::int64_t pendingAudioBufferCount() const;

    // The queue every write of this file runs on.
    SerialQueue& writeQueue();

    // The file writer, once the first frame has set the file up. On the write queue (or
    // before any finish was asked for).
    void attachWriter(std::unique_ptr<RecordingFileWriter> writer);
    // Keeps the first error only: logs it and tells onFailure. On the write queue.
    void recordFailure(const RecordingError& error);
    // True once a finish has begun; frames and audio are then ignored. On the write queue.
    bool isFinishing() const { return finished_; }

    // Asks for the finish; completion gets the result on the main queue. Returns at once. The
    // finish waits for the snapshots reserved before it: their pictures were taken while the
    // file was recording.
    void finish(Completion completion);
    // Asks for the finish now, whatever snapshot is in flight (their read-backs come through
    // the main queue, which may be the thread that waits), and blocks the calling thread
    // (never the write queue) until the result comes or max(timeout, 0.2) seconds of real
    // time have passed; none on time-out, while the finish goes on for the other requesters.
    std::optional<Recording> finishBlocking(double timeout);
    // The same, telling the answer (which may be none) from a wait that ran out (outer none).
    std::optional<std::optional<Recording>> finishBlockingAnswer(double timeout);
    // Completion on the main queue, or else on the write queue. Returns at once.
    void enqueueFinish(bool deliverOnMain, Completion completion);

    // The whole finish deadline never drops below this, whatever the caller asks.
    static constexpr double minimumBlockingWait = 0.2;
    // Least time between two frames that are both recorded.
    static constexpr double cameraFrameGap = 1.0 / 120;
    // The output records every picture the program renders, at any rate up to 120 a second.
    static constexpr double outputFrameGap = 1.0 / 120;
    static constexpr int maximumPendingFrames = 4;
    static constexpr int maximumPendingAudioBuffers = 32;

    // The picture size a file records a source of that size at: scaled down to fit 3840x2160
    // (never up), each side rounded, then at least 2 and even.
    static PixelSize canvasSize(double width, double height);
    // libx264 for a file: High, no B-frames, a key frame at least every 60 frames, an average
    // of max(w·h·8, 2 Mb/s), the stream's preset, times in 1/600 s, parameter sets in the
    // header, up to fileEncoderThreads sliced threads (at most one per core, each with eight
    // macroblock rows or more), no look-ahead, the conversion to 4:2:0 in bands of rows on up
    // to 8 threads.
    static H264EncoderSettings h264Settings(int width, int height);
    static constexpr int fileEncoderThreads = 4;
    // AAC at the source's rate, 1 or 2 channels, 192 kb/s.
    static AACEncoderSettings aacSettings(const AudioCaptureFormat& format);
    // "yyyy-MM-dd_HH-mm-ss" in local time, "_", then "output" or "input_" and the camera's
    // sanitized identity.
    static std::string fileBaseName(WallClockTime startedAt, const RecordingTarget& target);
    // "yyyy-MM-dd_HH-mm-ss" in local time: how recording files are dated by name.
    static std::string fileTimeStamp(WallClockTime startedAt);
    // The folder plus baseName.mp4, or baseName_2.mp4, _3 and so on: the first that does not
    // exist.
    static std::filesystem::path uniqueFileURL(const std::filesystem::path& directory,
                                               const std::string& baseName);

private:
    struct FinishHandler {
        bool deliverOnMain = true;
        Completion completion;
    };
    struct Intake;
    struct PendingFrame;
    // The snapshots reserved and not yet handed over, and the finishes that wait for them.
    struct SnapshotsInFlight {
        int count = 0;
        std::vector<Completion> waitingFinishes;
    };

    explicit RecordingSession(Configuration configuration);

    void reserveFile();
    // One reserved snapshot handed over or dropped; the last lets the waiting finishes go.
    void releaseSnapshot();
    void acceptFrame(const PackedPixels& pixels, std::shared_ptr<const void> owner,
                     std::optional<PixelSize> sourceSize, double at, bool paced);
    // Write queue.
    void handleFrame(PendingFrame& frame);
    void appendOnQueue(const PackedPixels& picture, double now);
    bool setupWriter(PixelSize canvas, double firstFrame);
    void appendAudioOnQueue(const ProgramAudioBuffer& buffer, double hostTimeSeconds);

    void finishOnQueue(FinishHandler handler);
    Recording provisionalResult(const RecordingFileWriter& writer) const;
    void completeFinish(std::optional<Recording> result);
    void deliver(FinishHandler& handler, const std::optional<Recording>& result);
    // The playable part of a file whose writer failed; none when nothing plays.
    static std::optional<Recording> probeKeptPrefix(Recording provisional,
                                                    const std::filesystem::path& file);

    Configuration configuration_;
    WallClockTime startedAt_{};
    std::filesystem::path fileURL_;
    // The intake slots and the write queue. Ended first when the session goes, so that what
    // is still queued runs (and finds the session gone) while everything else lives.
    std::unique_ptr<Intake> intake_;

    // Write queue only (the reservation also at creation).
    std::unique_ptr<FileSink> reservedFile_;
    std::optional<int> reservationError_;
    bool fileCreated_ = false;
    std::unique_ptr<RecordingFileWriter> writer_;
    std::unique_ptr<CanvasFitter> fitter_;
    std::optional<double> lastAppendedAt_;
    bool initFailed_ = false;
    bool finished_ = false;
    bool finishCompleted_ = false;
    std::optional<Recording> finishResult_;
    std::vector<FinishHandler> finishHandlers_;

    LockedState<std::optional<double>> lastAcceptedAt_;
    LockedState<SnapshotsInFlight> snapshotsInFlight_;
    LockedState<std::optional<PixelSize>> snapshotCanvas_;
    LockedState<std::optional<PixelSize>> publishedVideoSize_;
    LockedState<std::int64_t> framesWritten_{0};
    LockedState<std::int64_t> droppedFrames_{0};
    LockedState<FrameCounts> counts_;
    LockedState<std::optional<RecordingError>> lastError_;
};

}  // namespace lumetra
