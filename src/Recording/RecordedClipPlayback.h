#pragma once

#include "Concurrency/LatestFrameMailbox.h"
#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Clocks.h"
#include "Recording/Recording.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

class SerialQueue;
class Texture;

// The host clock and the sleep of a clip's decode loop. The application's are the monotonic
// clock and a thread sleep; tests put a virtual clock in. loopBegan and loopEnded, when set,
// bracket each decode loop (start() calls the first, the queue's job the second).
struct PlaybackPacing {
    MonotonicClock now = systemMonotonicClock();
    // Asked for at most maxSleep seconds at a time.
    std::function<void(double seconds)> sleep;
    std::function<void()> loopBegan;
    std::function<void()> loopEnded;

    static PlaybackPacing system();
};

// Plays one recorded clip as a camera source: decodes the file's video on a queue of its own
// ("com.korrin.lumetra.playback.<UUID>"), holds each frame until its moment on the host clock,
// and hands it to the main thread through a mailbox where the newest frame wins. There each
// frame becomes an Image that keeps its CPU pixels, so a recording of the clip needs no
// read-back. Alone a clip loops; as a member of a session it does not, and its start is due at
// a shared host time.
//
// Made, started, stopped, paused, resumed, sought and asked its position on the main thread;
// the decode loop runs on the playback queue. One lock guards the state and the timeline; no
// callback runs under it. onEnd is called exactly once: by stop() on the caller's thread, or
// through the hop after a natural end.
class RecordedClipPlayback : public std::enable_shared_from_this<RecordedClipPlayback> {
public:
    enum class State { idle, playing, stopped };
    using WorkItem = std::function<void()>;
    using ScheduleHop = std::function<void(WorkItem)>;
    using FrameHandler = std::function<void(const std::string& identity, const Image& image)>;
    using EndHandler = std::function<void(const std::string& identity)>;
    using FrameObserver = std::function<void(double clipTime)>;
    using Frame = std::shared_ptr<const Bitmap>;
    // Main thread: the Image shown for a decoded frame, or none to drop it.
    using ImageMaker = std::function<std::optional<Image>(const Frame& frame)>;

    static constexpr double maxSleep = 0.02;
    static constexpr double trackWaitSeconds = 2.0;

    struct Configuration {
        Recording recording;
        std::string identity;
        // None when the store refused the row's file name: the clip ends at once.
        std::optional<std::filesystem::path> url;
        std::optional<double> sharedWallStart;
        bool loops = false;
        double startOffset = 0;
        std::optional<double> initiallyPausedStartIn;
        FrameObserver frameObserver;
        // Runs work on the main thread; the shared main queue's post when empty.
        ScheduleHop scheduleHop;
        FrameHandler onFrame;
        EndHandler onEnd;
        PlaybackPacing pacing = PlaybackPacing::system();
        // Uploads into one texture of this clip when empty.
        ImageMaker makeImage;
    };

    static std::shared_ptr<RecordedClipPlayback> make(Configuration configuration);
    ~RecordedClipPlayback();
    RecordedClipPlayback(const RecordedClipPlayback&) = delete;
    RecordedClipPlayback& operator=(const RecordedClipPlayback&) = delete;

    const Recording& recording() const { return recording_; }
    const std::string& identity() const { return identity_; }
    bool loops() const { return loops_; }
    State state() const;
    bool isPaused() const;
    static std::string queueLabel(const Recording& recording);

    void start();
    void stop();
    void pause(double now);
    void resume(double now);
    // False, changing nothing, unless playing.
    bool seek(double clipOffset, double origin, double startIn, bool lockToFirstFrame);
    // The clip time shown at host time now.
    double position(double now) const;

    // The frame's RGBA pixels in a texture of its size, as an image keeping its CPU pixels.
    // Main thread, with the render context current.
    static std::optional<Image> uploadFrame(const Frame& frame, std::shared_ptr<Texture>& texture);

private:
    struct Timeline {
        std::int64_t epoch = 0;
        double clipOffset = 0;
        double origin = 0;
        bool lockToFirstFrame = false;
        bool paused = false;
        double frozenStartIn = 0;
        bool allowFrameWhilePaused = false;
    };
    enum class Wait { deliver, abandon };

    explicit RecordedClipPlayback(Configuration configuration);

    void playLoop();
    int playOnce();
    void lockOriginToFirstFrame(std::int64_t epoch, double clipTime);
    Wait waitUntilDue(std::int64_t epoch, double clipTime);
    void deliver(Frame frame);

    const Recording recording_;
    const std::string identity_;
    const std::optional<std::filesystem::path> url_;
    const std::optional<double> sharedWallStart_;
    const bool loops_;
    const ScheduleHop scheduleHop_;
    const FrameHandler onFrame_;
    const EndHandler onEnd_;
    const FrameObserver frameObserver_;
    const PlaybackPacing pacing_;
    ImageMaker makeImage_;
    // The default image maker's texture; main thread.
    std::shared_ptr<Texture> texture_;

    mutable std::mutex stateLock_;
    State state_ = State::idle;
    Timeline timeline_;

    std::shared_ptr<LatestFrameMailbox<Frame>> frameMailbox_;
    // Shared so that a last release on the queue's own thread can hand it away to be joined.
    std::shared_ptr<SerialQueue> playbackQueue_;
};

}  // namespace lumetra
