#pragma once

#include "Audio/AudioCaptureGraph.h"
#include "Concurrency/LockedState.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "Platform/UUID.h"
#include "Recording/Recording.h"
#include "Recording/RecordingError.h"
#include "Recording/RecordingFileWriter.h"
#include "Recording/RecordingTarget.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The writer of one MP4 file for one recorded target, with its own serial write queue
// ("com.korrin.lumetra.recording." and its UUID). Finishing hands every requester the same
// Recording once, or none when no usable file exists. Work items on the queue hold the session
// weakly: a session released before its finish delivers nothing.
//
// Fields set at creation are read on any thread; the file writer and the finish state belong
// to the write queue; the counter boxes and lastError are read under their own locks.
class RecordingSession : public std::enable_shared_from_this<RecordingSession> {
public:
    using Completion = std::function<void(std::optional<Recording>)>;
    using FailureCallback = std::function<void(const RecordingError&)>;

    struct Configuration {
        UUID id;
        RecordingTarget target;
        std::string displayLabel;
        // Wall clock at creation; names the file.
        WallClockTime startedAt{};
        std::filesystem::path fileURL;
        std::optional<UUID> sessionID;
        // The program audio's format; none makes a video-only file.
        std::optional<AudioCaptureFormat> audioFormat;
        // Start of the recording session on the monotonic clock, in seconds.
        std::optional<double> timelineOrigin;
        // Told of the first writer error, on the write queue.
        FailureCallback onFailure;
        // Where completions asked for on the main queue go; MainQueue::shared() when empty.
        std::shared_ptr<MainQueue> mainQueue;
    };

    // Makes the write queue; touches no file.
    static std::shared_ptr<RecordingSession> make(Configuration configuration);
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    const UUID& id() const { return configuration_.id; }
    const RecordingTarget& target() const { return configuration_.target; }
    const std::string& displayLabel() const { return configuration_.displayLabel; }
    WallClockTime startedAt() const { return configuration_.startedAt; }
    const std::filesystem::path& fileURL() const { return configuration_.fileURL; }
    const std::optional<UUID>& sessionID() const { return configuration_.sessionID; }
    const std::optional<AudioCaptureFormat>& audioFormat() const {
        return configuration_.audioFormat;
    }
    const std::optional<double>& timelineOrigin() const { return configuration_.timelineOrigin; }

    // Frames written and dropped so far, for other threads.
    LockedState<std::int64_t>& framesWrittenBox() { return framesWritten_; }
    LockedState<std::int64_t>& droppedFrameCountBox() { return droppedFrames_; }
    std::int64_t droppedFrameCount() const { return droppedFrames_.get(); }
    // The first writer error, kept. Any thread.
    std::optional<RecordingError> lastError() const { return lastError_.get(); }

    // The file writer, once the first frame has set the file up. On the write queue (or
    // before any finish was asked for).
    void attachWriter(std::unique_ptr<RecordingFileWriter> writer);
    // Keeps the first error only: logs it and tells onFailure. On the write queue.
    void recordFailure(const RecordingError& error);
    // True once a finish has begun; frames and audio are then ignored. On the write queue.
    bool isFinishing() const { return finished_; }

    // Asks for the finish; completion gets the result on the main queue. Returns at once.
    void finish(Completion completion) { enqueueFinish(true, std::move(completion)); }
    // Asks for the finish and blocks the calling thread (never the write queue) until the
    // result comes or max(timeout, 0.2) seconds of real time have passed; none on time-out,
    // while the finish goes on for the other requesters.
    std::optional<Recording> finishBlocking(double timeout);
    // Completion on the main queue, or else on the write queue. Returns at once.
    void enqueueFinish(bool deliverOnMain, Completion completion);

    // The whole finish deadline never drops below this, whatever the caller asks.
    static constexpr double minimumBlockingWait = 0.2;

private:
    struct FinishHandler {
        bool deliverOnMain = true;
        Completion completion;
    };

    explicit RecordingSession(Configuration configuration);

    void finishOnQueue(FinishHandler handler);
    Recording provisionalResult(const RecordingFileWriter& writer) const;
    void completeFinish(std::optional<Recording> result);
    void deliver(FinishHandler& handler, const std::optional<Recording>& result);
    // The playable part of a file whose writer failed; none when nothing plays.
    static std::optional<Recording> probeKeptPrefix(Recording provisional,
                                                    const std::filesystem::path& file);

    Configuration configuration_;
    std::unique_ptr<SerialQueue> writeQueue_;

    // Write queue only.
    std::unique_ptr<RecordingFileWriter> writer_;
    bool finished_ = false;
    bool finishCompleted_ = false;
    std::optional<Recording> finishResult_;
    std::vector<FinishHandler> finishHandlers_;

    LockedState<std::int64_t> framesWritten_{0};
    LockedState<std::int64_t> droppedFrames_{0};
    LockedState<std::optional<RecordingError>> lastError_;
};

}  // namespace lumetra
