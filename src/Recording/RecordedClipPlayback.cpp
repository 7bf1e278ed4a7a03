/*
 * Decodes one recording on a serial queue of its own and releases each frame when the clock
 * reaches it. start() queues playLoop(), which runs passes of playOnce(); a pass opens the file,
 * decodes from the timeline's offset and waits in waitUntilDue() before each frame goes through
 * the mailbox to deliver(). The control methods only change state_ and timeline_ under stateLock_,
 * and the decoding side looks at them again between steps. A seek raises the epoch, by which a
 * running pass sees that it is out of date.
 */
#include "Recording/RecordedClipPlayback.h"

#include "Platform/GPU/Texture.h"
#include "Platform/Media/VideoFileDecoder.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace lumetra {

PlaybackPacing PlaybackPacing::system() {
    PlaybackPacing pacing;
    // A negative wait becomes 0.
    pacing.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
    };
    return pacing;
}

std::string RecordedClipPlayback::queueLabel(const Recording& recording) {
    return "com.korrin.lumetra.playback." + recording.id.string();
}

std::shared_ptr<RecordedClipPlayback> RecordedClipPlayback::make(Configuration configuration) {
    std::shared_ptr<RecordedClipPlayback> playback(
        new RecordedClipPlayback(std::move(configuration)));
    // Set after construction because the handler needs a weak reference to an owned object. A
    // strong one would form a cycle, as the playback owns the mailbox.
    playback->frameMailbox_->setOnFrame(
        [weak = std::weak_ptr<RecordedClipPlayback>(playback)](Frame frame) {
            if (auto strong = weak.lock()) {
                strong->deliver(std::move(frame));
            }
        });
    return playback;
}

RecordedClipPlayback::RecordedClipPlayback(Configuration c)
    : recording_(std::move(c.recording)),
      identity_(std::move(c.identity)),
      url_(std::move(c.url)),
      sharedWallStart_(c.sharedWallStart),
      loops_(c.loops),
      scheduleHop_(c.scheduleHop ? std::move(c.scheduleHop) : ScheduleHop([](WorkItem work) {
          MainQueue::shared().post(std::move(work));
      })),
      onFrame_(std::move(c.onFrame)),
      onEnd_(std::move(c.onEnd)),
      frameObserver_(std::move(c.frameObserver)),
      pacing_(std::move(c.pacing)),
      makeImage_(std::move(c.makeImage)) {
    // With a shared start the first frame is due at a fixed time, which keeps several clips
    // aligned. Without one the origin is set again when the first frame is decoded, so the time
    // spent opening the file is not taken from the clip.
    timeline_.clipOffset = std::max(c.startOffset, 0.0);
    timeline_.origin = sharedWallStart_ ? *sharedWallStart_ : pacing_.now();
    timeline_.lockToFirstFrame = !sharedWallStart_;
    timeline_.paused = c.initiallyPausedStartIn.has_value();
    // A clip that starts paused may show one frame, so there is a picture before it is resumed.
    timeline_.allowFrameWhilePaused = c.initiallyPausedStartIn.has_value();
    timeline_.frozenStartIn = c.initiallyPausedStartIn.value_or(0);
    frameMailbox_ = LatestFrameMailbox<Frame>::make(scheduleHop_);
    playbackQueue_ = std::make_shared<SerialQueue>(queueLabel(recording_));
}

RecordedClipPlayback::~RecordedClipPlayback() {
    // The last reference can go inside the decode job; a queue cannot join its own thread, so
    // it is let go on the main thread instead.
    if (playbackQueue_ && playbackQueue_->isCurrentThread()) {
        scheduleHop_([queue = std::move(playbackQueue_)] {});
    }
}

RecordedClipPlayback::State RecordedClipPlayback::state() const {
    std::lock_guard guard(stateLock_);
    return state_;
}

bool RecordedClipPlayback::isPaused() const {
    std::lock_guard guard(stateLock_);
    return timeline_.paused;
}

// Works once, from idle: a stopped clip cannot be started again and needs a new playback.
void RecordedClipPlayback::start() {
    {
        std::lock_guard guard(stateLock_);
        if (state_ != State::idle) {
            return;
        }
        state_ = State::playing;
    }
    if (pacing_.loopBegan) {
        pacing_.loopBegan();
    }
    // The job holds a strong reference for as long as playLoop() runs, so dropping the last
    // outside reference does not end a playing or paused clip; stop() does. loopEnded is copied
    // into the job so that it still runs when the playback is already gone.
    playbackQueue_->async([weak = weak_from_this(), loopEnded = pacing_.loopEnded] {
        if (auto strong = weak.lock()) {
            strong->playLoop();
        }
        if (loopEnded) {
            loopEnded();
        }
    });
}

// Whichever side changes the state to stopped gives the end notice, here or in playLoop(), so it
// comes once. The decoding loop sees the change at its next check.
void RecordedClipPlayback::stop() {
    {
        std::lock_guard guard(stateLock_);
        if (state_ == State::stopped) {
            return;
        }
        state_ = State::stopped;
    }
    if (onEnd_) {
        // Called after the lock is released, so the callback may use methods that take it.
        onEnd_(identity_);
    }
}

void RecordedClipPlayback::pause(double now) {
    std::lock_guard guard(stateLock_);
    if (!timeline_.paused) {
        // The time left to the start, negative once the clip has begun. With an origin of 100, a
        // pause at 103 stores -3; a resume at 200 puts the origin at 197, so 3 seconds still count
        // as played.
        timeline_.frozenStartIn = timeline_.origin - now;
        timeline_.paused = true;
    }
}

void RecordedClipPlayback::resume(double now) {
    std::lock_guard guard(stateLock_);
    if (timeline_.paused) {
        timeline_.origin = now + timeline_.frozenStartIn;
        timeline_.paused = false;
        timeline_.allowFrameWhilePaused = false;
    }
}

// Returns false unless the clip is playing (paused counts as playing); the caller then has to
// build a new playback.
bool RecordedClipPlayback::seek(double clipOffset, double origin, double startIn,
                                bool lockToFirstFrame) {
    std::lock_guard guard(stateLock_);
    if (state_ != State::playing) {
        return false;
    }
    ++timeline_.epoch;
    timeline_.clipOffset = std::max(clipOffset, 0.0);
    timeline_.lockToFirstFrame = lockToFirstFrame;
    timeline_.origin = origin;
    if (timeline_.paused) {
        timeline_.frozenStartIn = startIn;
        // Lets one frame through, so the picture follows a seek made during a pause.
        timeline_.allowFrameWhilePaused = true;
    }
    return true;
}

double RecordedClipPlayback::position(double now) const {
    double clipOffset = 0;
    double toStart = 0;
    {
        std::lock_guard guard(stateLock_);
        clipOffset = timeline_.clipOffset;
        // With an offset of 4 and an origin of 100, the position at 103 is 7. Before the origin it
        // stays at the offset.
        toStart = timeline_.paused ? timeline_.frozenStartIn : timeline_.origin - now;
    }
    const double elapsed = toStart <= 0 ? -toStart : 0;
    const double duration = std::max(recording_.durationSeconds, 0.0);
    // Written as a negation so that a NaN duration also gives 0.
    if (!(duration > 0)) {
        return 0;
    }
    const double position = clipOffset + elapsed;
    return loops_ ? std::fmod(position, duration) : std::min(position, duration);
}

// Runs passes until one ends without a seek or a loop to carry on, then stops the clip. It checks
// the epoch after each pass because a pass cut short by a seek is not the end of the clip.
void RecordedClipPlayback::playLoop() {
    for (;;) {
        std::int64_t passEpoch = -1;
        bool playing = false;
        bool fromLater = false;
        {
            std::lock_guard guard(stateLock_);
            playing = state_ == State::playing;
            passEpoch = timeline_.epoch;
            fromLater = timeline_.clipOffset > 0;
        }
        if (playing) {
            const int frames = playOnce();
            std::lock_guard guard(stateLock_);
            if (timeline_.epoch != passEpoch) {
                continue;  // a seek came during the pass
            }
            // A loop sought to its very end has nothing left to read there: it goes on from
            // the start. Only a pass from the start without a frame ends it.
            if ((frames > 0 || fromLater) && loops_ && state_ == State::playing) {
                timeline_.clipOffset = 0;
                // The next pass opens the file anew; locking to its first frame keeps that time
                // out of the clip's clock.
                timeline_.lockToFirstFrame = true;
                timeline_.origin = pacing_.now();
                if (timeline_.paused) {
                    timeline_.frozenStartIn = 0;
                }
                continue;
            }
        }
        {
            // The lock was released since the check above, so a seek may have come in between.
            // Testing the epoch and setting stopped under one lock means a seek is either seen
            // here or gets false back.
            std::unique_lock guard(stateLock_);
            if (state_ != State::playing) {
                return;  // whoever stopped the clip gave the end notice
            }
            if (timeline_.epoch != passEpoch) {
                continue;
            }
            state_ = State::stopped;
        }
        // The work item holds copies, so the notice does not depend on the playback still
        // existing.
        scheduleHop_([onEnd = onEnd_, identity = identity_] {
            if (onEnd) {
                onEnd(identity);
            }
        });
        return;
    }
}

// Plays from the current offset until the track ends, a seek comes or the clip stops, and returns
// the number of pictures produced. A file that cannot be opened or sought gives 0.
int RecordedClipPlayback::playOnce() {
    std::int64_t passEpoch = 0;
    double passOffset = 0;
    {
        std::lock_guard guard(stateLock_);
        passEpoch = timeline_.epoch;
        passOffset = timeline_.clipOffset;
    }
    if (!url_) {
        return 0;
    }
    auto opened = VideoFileDecoder::open(*url_, trackWaitSeconds);
    if (!opened) {
        // A file without a video track ends quietly.
        if (opened.error().description != "has no video stream") {
            Log::recording.error("[Playback] AVAssetReader init failed: {}",
                                 opened.error().description);
        }
        return 0;
    }
    VideoFileDecoder& decoder = **opened;
    if (passOffset > 0 && !decoder.seek(passOffset)) {
        Log::recording.error("[Playback] startReading failed: {}", "the file cannot seek");
        return 0;
    }
    int frames = 0;
    bool seen = false;
    for (;;) {
        {
            std::lock_guard guard(stateLock_);
            if (state_ != State::playing || timeline_.epoch != passEpoch) {
                break;
            }
        }
        auto span = decoder.decodeNext();
        if (!span) {
            break;  // the end of the track, or reading failed
        }
        // Frames that end before the pass's offset lie outside its range.
        if (passOffset > 0 && std::isfinite(span->end) && span->end <= passOffset + 1e-9) {
            // With an offset of 2, a frame from 1.96 to 2.00 is dropped, while one from 1.98 to
            // 2.02 is kept because it is the picture showing at 2. The small tolerance absorbs
            // rounding.
            continue;
        }
        // A frame without a usable start time is placed at the offset, which makes it due at the
        // origin.
        double clipTime = std::isfinite(span->start) ? std::max(span->start, 0.0) : passOffset;
        if (!seen) {
            std::lock_guard guard(stateLock_);
            lockOriginToFirstFrame(passEpoch, clipTime);
        }
        // The wait comes before the copy, so a frame given up because of a seek or a stop is never
        // copied.
        if (waitUntilDue(passEpoch, clipTime) == Wait::abandon) {
            break;
        }
        seen = true;
        // A new bitmap for each frame, since the one before may still be waiting for delivery or
        // in use by an image.
        auto bitmap = std::make_shared<Bitmap>();
        if (!decoder.copyFrame(*bitmap)) {
            continue;  // a sample without a picture is skipped
        }
        if (frameObserver_) {
            // Runs on the playback queue, not through the hop, so the observer must not assume the
            // main thread.
            frameObserver_(clipTime);
        }
        bool stopped = false;
        {
            std::lock_guard guard(stateLock_);
            stopped = state_ == State::stopped;
        }
        if (!stopped) {
            frameMailbox_->submit(std::move(bitmap));
        }
        ++frames;
    }
    return frames;
}

// The caller holds stateLock_. Works once per request, as the flag is cleared here.
void RecordedClipPlayback::lockOriginToFirstFrame(std::int64_t epoch, double clipTime) {
    if (timeline_.epoch != epoch || !timeline_.lockToFirstFrame) {
        return;
    }
    timeline_.lockToFirstFrame = false;
    if (timeline_.paused) {
        // The clip then starts from this frame at the moment it is resumed.
        timeline_.frozenStartIn = 0;
    } else {
        // Makes the first frame due at once and keeps its distance from the offset: with offset 2,
        // a frame at 2.5 and a clock of 50, the origin is 49.5.
        timeline_.origin = pacing_.now() - std::max(0.0, clipTime - timeline_.clipOffset);
    }
}

// Sleeps in steps of at most maxSleep with the lock released, so that a pause, seek or stop can
// get in and is noticed at the next turn. A frame that is already late is delivered at once and
// not dropped.
RecordedClipPlayback::Wait RecordedClipPlayback::waitUntilDue(std::int64_t epoch, double clipTime) {
    for (;;) {
        double sleepFor = maxSleep;
        {
            std::lock_guard guard(stateLock_);
            if (state_ != State::playing || timeline_.epoch != epoch) {
                return Wait::abandon;
            }
            if (timeline_.paused) {
                if (timeline_.allowFrameWhilePaused) {
                    // Used up by this frame; the next one waits for a resume or another seek.
                    timeline_.allowFrameWhilePaused = false;
                    return Wait::deliver;
                }
            } else {
                // With an origin of 100 and an offset of 4, a frame at 5.5 is due at 101.5.
                const double due =
                    timeline_.origin + std::max(0.0, clipTime - timeline_.clipOffset);
                const double remaining = due - pacing_.now();
                if (remaining <= 0) {
                    return Wait::deliver;
                }
                sleepFor = std::min(remaining, maxSleep);
            }
        }
        pacing_.sleep(sleepFor);
    }
}

void RecordedClipPlayback::deliver(Frame frame) {
    // Checked again because the clip may have been stopped while the frame was on its way here.
    if (state() == State::stopped || !frame) {
        return;
    }
    std::optional<Image> image = makeImage_ ? makeImage_(frame) : uploadFrame(frame, texture_);
    if (image && onFrame_) {
        onFrame_(identity_, *image);
    }
}

// The texture belongs to the caller and is reused while the frame size stays the same; a new size
// replaces it. An empty frame or a failed allocation gives no image.
std::optional<Image> RecordedClipPlayback::uploadFrame(const Frame& frame,
                                                       std::shared_ptr<Texture>& texture) {
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        return std::nullopt;
    }
    if (!texture || texture->width() != frame->width || texture->height() != frame->height) {
        texture = Texture::make(frame->width, frame->height, TextureFormat::rgba8);
        if (!texture) {
            return std::nullopt;
        }
    }
    texture->uploadRGBA8(frame->pixels);
    // Points into the frame's own bytes, four to a pixel with no padding between rows; the frame
    // is passed along with it as their owner.
    PackedPixels pixels{frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                        PixelFormat::rgba};
    return Image::fromTopDownTexture(texture).withCPUPixels(pixels, frame);
}

}  // namespace lumetra
