/*
 * Records one program output or camera into a file. Callers hand in frames, snapshots and sound,
 * which pass through two fixed rings to a single serial write queue; there the first frame fixes
 * the canvas and sets up the writer, and its time becomes zero for pictures and sound. A finish
 * runs on the same queue, behind what was handed in before it, closes the file and answers with
 * its Recording or nothing. Writer and finish state belong to that queue, while counters and the
 * last accepted time have locks of their own. Each successful reserveSnapshot must be followed by
 * one appendSnapshot or dropSnapshot, because finish waits for it.
 */
#include "Recording/RecordingSession.h"

#include "Concurrency/ProcessWorkers.h"
#include "Output/Stream/H264StreamEncoder.h"
#include "Platform/Files/FileStatus.h"
#include "Platform/Media/CanvasFitter.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Recording/MP4RecordingWriter.h"
#include "Recording/RecordingStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumetra {

namespace {

// Ends a session's queue when its last reference went on that queue (a queue cannot join its
// own thread). Never destroyed; drained with the process-wide workers, and still there for a
// session that ends after them, so no ender thread is left unjoined at exit.
SerialQueue& queueReaper() {
    static SerialQueue& reaper = ProcessWorkers::makeQueue("lumetra.recording.retired");
    return reaper;
}

// Carries the result to a blocking waiter.
struct FinishResultBox {
    std::mutex mutex;
    std::condition_variable delivered;
    // The outer optional says whether the answer has come, the inner one whether there is a
    // recording.
    std::optional<std::optional<Recording>> recording;
};

std::int64_t sizeOnDisk(const std::filesystem::path& file) {
    auto status = fileStatus(file);
    return status ? status->sizeBytes : 0;
}

bool isUsableSize(const std::optional<PixelSize>& size) {
    return size && size->width > 1 && size->height > 1;
}

// Items handed from one thread to the write queue through a fixed ring: nothing is allocated,
// and a drain is asked for only when none is under way. pending counts the items queued and
// the one the queue has in hand.
template <typename Item, std::size_t Capacity>
class HandOff {
public:
    enum class Offer { refused, queued, queuedAndWake };

    Offer offer(Item&& item) {
        std::lock_guard guard(lock_);
        // Tests pending_ rather than queued_, so the item in hand uses up capacity too. As queued_
        // is never above pending_, a write cannot land on an occupied slot.
        if (pending_ >= std::int64_t(Capacity)) {
            return Offer::refused;
        }
        ++pending_;
        // With a capacity of 4, head_ at 3 and 2 items queued, the new item goes to slot (3 + 2) %
        // 4 = 1.
        items_[(head_ + queued_) % Capacity] = std::move(item);
        ++queued_;
        if (drainScheduled_) {
            return Offer::queued;
        }
        drainScheduled_ = true;
        return Offer::queuedAndWake;
    }

    // The next item, or false (and the drain is over) when none is left.
    bool take(Item& out) {
        std::lock_guard guard(lock_);
        if (queued_ == 0) {
            // Cleared under the same lock that found the ring empty: an offer made just after this
            // sees false and asks for a new drain, so no item is left lying without one.
            drainScheduled_ = false;
            return false;
        }
        out = std::move(items_[head_]);
        // Overwrites the moved-from slot, so the ring holds on to nothing until the slot is used
        // again.
        items_[head_] = Item{};
        head_ = (head_ + 1) % Capacity;
        --queued_;
        return true;
    }

    // Must follow each successful take once the item is done with; without it pending_ stays up
    // and offer ends by refusing everything.
    void handled() {
        std::lock_guard guard(lock_);
        --pending_;
    }

    std::int64_t pending() const {
        std::lock_guard guard(lock_);
        return pending_;
    }

private:
    mutable std::mutex lock_;
    std::array<Item, Capacity> items_{};
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    std::int64_t pending_ = 0;
    bool drainScheduled_ = false;
};

}  // namespace

struct RecordingSession::PendingFrame {
    PackedPixels pixels;
    // Keeps the memory that pixels points to alive until the write queue is done with the frame.
    std::shared_ptr<const void> owner;
    std::optional<PixelSize> sourceSize;
    double at = 0;
};

struct RecordingSession::Intake {
    struct Audio {
        ProgramAudioBuffer buffer;
        double hostTime = 0;
    };

    explicit Intake(std::string queueName) : queue(std::move(queueName)) {}

    // Runs on the queue until no frame is left.
    void drainFrames() {
        PendingFrame frame;
        while (frames.take(frame)) {
            // Locked anew for each item, so the session can go away between two frames; the
            // remaining items are then only taken and released. This reference can itself be the
            // last one, in which case the session's destructor runs on this queue.
            if (auto owner = session.lock()) {
                owner->handleFrame(frame);
            }
            // The picture's owner is let go before the place is given back, so waiting pictures
            // never exceed the ring's capacity.
            frame = PendingFrame{};
            frames.handled();
        }
    }

    void drainAudio() {
        Audio item;
        while (audio.take(item)) {
            if (auto owner = session.lock()) {
                owner->appendAudioOnQueue(item.buffer, item.hostTime);
            }
            item = Audio{};
            audio.handled();
        }
    }

    // Weak because the session owns this object; a strong reference would keep both alive for
    // good.
    std::weak_ptr<RecordingSession> session;
    HandOff<PendingFrame, maximumPendingFrames> frames;
    HandOff<Audio, maximumPendingAudioBuffers> audio;
    // Declared last: ended first, it runs what is queued while the slots still exist.
    SerialQueue queue;
};

std::shared_ptr<RecordingSession> RecordingSession::make(Configuration configuration) {
    std::shared_ptr<RecordingSession> session(new RecordingSession(std::move(configuration)));
    // Set here because inside the constructor no shared_ptr owns the session yet. It must come
    // before the first append, or the drains would find no session.
    session->intake_->session = session;
    return session;
}

RecordingSession::RecordingSession(Configuration configuration)
    : configuration_(std::move(configuration)) {
    if (!configuration_.mainQueue) {
        configuration_.mainQueue = MainQueue::sharedPointer();
    }
    startedAt_ = configuration_.clock ? configuration_.clock() : systemNow();
    // The file is created at once, under a name taken from startedAt_, so the name is held before
    // any frame comes. A failure is only kept here; setupWriter reports it with the first frame.
    reserveFile();
    intake_ =
        std::make_unique<Intake>("com.korrin.lumetra.recording." + configuration_.id.string());
}

RecordingSession::~RecordingSession() {
    // A work item may hold the last reference. A queue cannot join its own thread, so the
    // reaper ends it once the running item has returned.
    if (intake_ && intake_->queue.isCurrentThread()) {
        // Moving intake_ out keeps the rings alive for the drain that is still running and reaches
        // them through a raw pointer.
        queueReaper().async(
            [intake = std::shared_ptr<Intake>(std::move(intake_))]() mutable { intake.reset(); });
        return;
    }
    intake_.reset();
}

void RecordingSession::reserveFile() {
    const std::string base = fileBaseName(startedAt_, configuration_.target);
    const FileCreator create = configuration_.createFile ? configuration_.createFile
                                                         : FileCreator(&FileSink::createExclusive);
    // Another writer may take a free name between the look and the creation: look again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // EEXIST leads to another search for a free name; any other error ends the attempts, since
        // a different name would not help.
        fileURL_ = uniqueFileURL(configuration_.directory, base);
        auto created = create(fileURL_);
        if (created) {
            reservedFile_ = std::move(*created);
            fileCreated_ = true;
            return;
        }
        if (created.error() != EEXIST) {
            reservationError_ = created.error();
            return;
        }
    }
    reservationError_ = EEXIST;
}

SerialQueue& RecordingSession::writeQueue() {
    return intake_->queue;
}

std::int64_t RecordingSession::pendingFrameCount() const {
    return intake_->frames.pending();
}

std::int64_t RecordingSession::pendingAudioBufferCount() const {
    return intake_->audio.pending();
}

PixelSize RecordingSession::canvasSize(double width, double height) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        return {2, 2};
    }
    // The limits apply to each side and the scale never exceeds 1, so small pictures are not
    // enlarged. 4096 x 2160 has scale 0.9375 and becomes 3840 x 2025, then 3840 x 2024.
    const double scale = std::min({3840.0 / width, 2160.0 / height, 1.0});
    auto side = [](double value) {
        const double rounded = std::round(value);
        if (rounded < 2) {
            return 2;
        }
        // Rounded down to an even number, as H.264 with 4:2:0 colour needs even sides.
        return int(rounded) / 2 * 2;
    };
    return {side(width * scale), side(height * scale)};
}

H264EncoderSettings RecordingSession::h264Settings(int width, int height) {
    H264EncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = 30;
    // The same formula as in RecordingCapacity::bytesPerSecond; change both together, or the
    // estimate of the time left no longer fits the files.
    settings.bitRate = std::max<std::int64_t>(std::int64_t(width) * height * 8, 2'000'000);
    settings.keyFrameInterval = 60;
    settings.profile = "high";
    // A file needs no zero-latency tuning, nor a rate cap.
    settings.preset = std::string(H264StreamEncoder::preset);
    settings.timeBaseNumerator = 1;
    settings.timeBaseDenominator = MP4RecordingWriter::videoTimeScale;
    // MP4 keeps the H.264 parameter sets in the track's header rather than only in the stream.
    settings.globalHeader = true;
    // Frame threads would hold a full-size picture each, and a look-ahead as many again: a few
    // threads share each picture in slices, and the rate control (at this generous rate) looks
    // at no picture ahead.
    settings.threads = std::min(H264EncoderSettings::encoderThreadsFor(height), fileEncoderThreads);
    settings.slicedThreads = true;
    settings.lookahead = 0;
    // The write queue converts every picture, in bands on threads of their own.
    settings.conversionThreads = H264EncoderSettings::conversionThreadsFor(height);
    return settings;
}

AACEncoderSettings RecordingSession::aacSettings(const AudioCaptureFormat& format) {
    // More than two channels are encoded as stereo, and anything below two as mono. The bit rate
    // is the one RecordingCapacity counts for sound.
    return {int(std::lround(format.sampleRate)), format.channels < 2 ? 1 : 2, 192'000};
}

std::string RecordingSession::fileTimeStamp(WallClockTime startedAt) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(startedAt));
    struct tm local {};
    // Stays in place when localtime_r cannot convert the time, so a name is always produced.
    char stamp[64] = "1970-01-01_00-00-00";
    if (::localtime_r(&seconds, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    }
    return stamp;
}

std::string RecordingSession::fileBaseName(WallClockTime startedAt, const RecordingTarget& target) {
    return fileTimeStamp(startedAt) + "_" +
           (target.isOutput()
                ? std::string("output")
                : "input_" + RecordingTarget::sanitizedFileComponent(target.identity()));
}

std::filesystem::path RecordingSession::uniqueFileURL(const std::filesystem::path& directory,
                                                      const std::string& baseName) {
    // A dangling symbolic link takes the name too.
    auto taken = [](const std::filesystem::path& path) {
        std::error_code error;
        // A path whose status cannot be read counts as free. The exclusive creation in reserveFile
        // then decides, so the search does not run on without end.
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    auto candidate = directory / (baseName + ".mp4");
    // The first name has no number, the next ends in "_2", then "_3".
    for (int n = 2; taken(candidate); ++n) {
        candidate = directory / (baseName + "_" + std::to_string(n) + ".mp4");
    }
    return candidate;
}

void RecordingSession::append(std::shared_ptr<const PixelBuffer> frame,
                              std::optional<PixelSize> sourceSize, double at) {
    if (!frame) {
        return;
    }
    // Read before the call because frame is moved in the same argument list, where the order of
    // evaluation is not fixed. The frame itself becomes the owner of its pixels.
    const PackedPixels pixels = frame->pixels();
    acceptFrame(pixels, std::move(frame), sourceSize, at, true);
}

void RecordingSession::append(const PackedPixels& pixels, std::shared_ptr<const void> owner,
                              std::optional<PixelSize> sourceSize, double at) {
    acceptFrame(pixels, std::move(owner), sourceSize, at, true);
}

void RecordingSession::appendSnapshot(const PackedPixels& pixels, std::shared_ptr<const void> owner,
                                      double at) {
    // Handed to the queue first, so that a finish waiting for it is queued behind it.
    acceptFrame(pixels, std::move(owner), std::nullopt, at, false);
    releaseSnapshot();
}

void RecordingSession::dropSnapshot(std::int64_t FrameCounts::*reason) {
    countDropped(reason);
    releaseSnapshot();
}

bool RecordingSession::reserveSnapshot(double at) {
    counts_.withLock([](FrameCounts& counts) { ++counts.offered; });
    if (!wouldAcceptFrameAt(at)) {
        countDropped(&FrameCounts::aboveRate);
        return false;
    }
    // The time is booked at the reservation, so the gap to the next frame counts from when the
    // picture was taken and not from when its pixels arrive.
    lastAcceptedAt_.set(at);
    snapshotsInFlight_.withLock([](SnapshotsInFlight& inFlight) { ++inFlight.count; });
    return true;
}

int RecordingSession::snapshotsInFlight() const {
    return snapshotsInFlight_.withLock(
        [](const SnapshotsInFlight& inFlight) { return inFlight.count; });
}

void RecordingSession::releaseSnapshot() {
    // The waiting finishes are taken out under the lock and queued after it, so enqueueFinish
    // never runs with the lock held. Only the release that brings the count to 0 takes them.
    auto finishes = snapshotsInFlight_.withLock([](SnapshotsInFlight& inFlight) {
        std::vector<Completion> ready;
        if (inFlight.count > 0 && --inFlight.count == 0) {
            ready = std::move(inFlight.waitingFinishes);
            inFlight.waitingFinishes.clear();
        }
        return ready;
    });
    for (auto& completion : finishes) {
        enqueueFinish(true, std::move(completion));
    }
}

void RecordingSession::finish(Completion completion) {
    // The test and the parking happen under one lock, so the last release cannot slip between them
    // and leave this finish waiting. The completion is moved away only when it is parked, so it is
    // still whole for the direct call below.
    const bool waits = snapshotsInFlight_.withLock([&](SnapshotsInFlight& inFlight) {
        if (inFlight.count == 0) {
            return false;
        }
        inFlight.waitingFinishes.push_back(std::move(completion));
        return true;
    });
    if (!waits) {
        enqueueFinish(true, std::move(completion));
    }
}

void RecordingSession::countRepeated() {
    counts_.withLock([](FrameCounts& counts) {
        ++counts.offered;
        ++counts.repeated;
    });
}

bool RecordingSession::wouldAcceptFrameAt(double at) const {
    const double gap = configuration_.target.isOutput() ? outputFrameGap : cameraFrameGap;
    // A time earlier than the last accepted one passes here, so a clock that steps back does not
    // block intake; appendOnQueue still drops frames that lie before the last one written.
    return std::isfinite(at) && !lastAcceptedAt_.withLock([&](const std::optional<double>& last) {
        return last && at >= *last && at - *last < gap;
    });
}

void RecordingSession::acceptFrame(const PackedPixels& pixels, std::shared_ptr<const void> owner,
                                   std::optional<PixelSize> sourceSize, double at, bool paced) {
    // The stride test asks for four bytes per pixel, so a 1920-pixel row needs at least 7,680
    // bytes.
    const bool usable = pixels.data != nullptr && pixels.width > 1 && pixels.height > 1 &&
                        pixels.stride >= 4 * pixels.width && std::isfinite(at);
    if (!paced) {
        // A snapshot was counted as offered when it was reserved.
        if (!usable) {
            countDropped(&FrameCounts::notWritten);
            return;
        }
    } else {
        if (!usable) {
            // Left out of the counts altogether: offered rises only for frames that could have
            // been written.
            return;
        }
        counts_.withLock([](FrameCounts& counts) { ++counts.offered; });
        if (!wouldAcceptFrameAt(at)) {
            countDropped(&FrameCounts::aboveRate);
            return;
        }
    }
    using Offer = decltype(intake_->frames)::Offer;
    const Offer offered =
        intake_->frames.offer(PendingFrame{pixels, std::move(owner), sourceSize, at});
    if (offered == Offer::refused) {
        countDropped(&FrameCounts::writerBehind);
        return;
    }
    if (paced) {
        // Set only once the ring has taken the frame. A refused frame therefore does not hold back
        // the next one, which is measured against the last accepted time.
        lastAcceptedAt_.set(at);
    }
    if (offered == Offer::queuedAndWake) {
        // The raw pointer holds because the queue is the first member of Intake to be destroyed
        // and finishes its items then.
        intake_->queue.async([intake = intake_.get()] { intake->drainFrames(); });
    }
}

void RecordingSession::append(const ProgramAudioBuffer& buffer, double captureTime) {
    if (!buffer || !std::isfinite(captureTime) || !configuration_.audioFormat) {
        return;
    }
    using Offer = decltype(intake_->audio)::Offer;
    // Sound has no rate check, and a buffer refused by a full ring is dropped without touching the
    // frame counts.
    const Offer offered = intake_->audio.offer(Intake::Audio{buffer, captureTime});
    if (offered == Offer::queuedAndWake) {
        intake_->queue.async([intake = intake_.get()] { intake->drainAudio(); });
    }
}

void RecordingSession::countDropped(std::int64_t FrameCounts::*reason) {
    // The caller names the counter by a pointer to member; the overall total rises with it, under
    // a lock of its own.
    counts_.withLock([&](FrameCounts& counts) { ++(counts.*reason); });
    droppedFrames_.withLock([](std::int64_t& count) { ++count; });
}

void RecordingSession::handleFrame(PendingFrame& frame) {
    if (finished_ || initFailed_) {
        countDropped(&FrameCounts::notWritten);
        return;
    }
    if (!fitter_) {
        // The canvas comes from the first frame that reaches the queue.
        PixelSize source{frame.pixels.width, frame.pixels.height};
        // The given source size comes first, then the configured hint, then the size of the
        // pixels. The choice holds for the whole file: later frames of another size go through the
        // same fitter.
        if (isUsableSize(frame.sourceSize)) {
            source = *frame.sourceSize;
        } else if (isUsableSize(configuration_.canvasHint)) {
            source = *configuration_.canvasHint;
        }
        const PixelSize canvas = canvasSize(source.width, source.height);
        auto fitter = CanvasFitter::make(canvas);
        if (!fitter) {
            // The next frame tries again.
            countDropped(&FrameCounts::notWritten);
            return;
        }
        fitter_ = std::move(*fitter);
        snapshotCanvas_.set(canvas);
    }
    auto fitted = fitter_->fit(frame.pixels);
    if (!fitted) {
        countDropped(&FrameCounts::notWritten);
        return;
    }
    appendOnQueue(*fitted, frame.at);
}

void RecordingSession::appendOnQueue(const PackedPixels& picture, double now) {
    if (finished_ || initFailed_) {
        countDropped(&FrameCounts::notWritten);
        return;
    }
    if (!writer_) {
        if (!setupWriter({picture.width, picture.height}, now)) {
            // Final for the session: the reserved file has been handed over or was never there, so
            // a second attempt would have nothing to write to.
            initFailed_ = true;
            countDropped(&FrameCounts::notWritten);
            return;
        }
    }
    const double gap = configuration_.target.isOutput() ? outputFrameGap : cameraFrameGap;
    // A negative difference too: frames before the last one written are skipped.
    if (lastAppendedAt_ && now - *lastAppendedAt_ < gap) {
        countDropped(&FrameCounts::aboveRate);
        return;
    }
    constexpr double unitsPerSecond = MP4RecordingWriter::videoTimeScale;
    // In units of 1/600 s a frame 0.1 s after the first gets 60. The first frame gets 0, since its
    // own time is the writer's start.
    const std::int64_t pts = std::max<std::int64_t>(
        0, std::llround((now - writer_->startedAtMonotonic()) * unitsPerSecond));
    // Compared in whole units, because the encoder needs rising times and two close moments can
    // round to the same one.
    if (auto last = writer_->lastEncodedPTS();
        last && pts <= std::llround(*last * unitsPerSecond)) {
        countDropped(&FrameCounts::aboveRate);
        return;
    }
    if (auto appended = writer_->appendVideo(picture, pts); !appended) {
        recordFailure(appended.error());
        countDropped(&FrameCounts::notWritten);
        return;
    }
    framesWritten_.set(writer_->framesAppended());
    counts_.withLock([](FrameCounts& counts) { ++counts.written; });
    // Moves on only after a successful write, so dropped frames do not shift the gap.
    lastAppendedAt_ = now;
}

bool RecordingSession::setupWriter(PixelSize canvas, double firstFrame) {
    if (!reservedFile_) {
        const auto error = RecordingError::posix(reservationError_.value_or(EBADF));
        Log::recording.error("[Recording] AVAssetWriter init failed: {}",
                             error.localizedDescription());
        recordFailure(error);
        return false;
    }
    MP4RecordingWriter::Setup setup;
    setup.file = std::move(reservedFile_);
    setup.video = h264Settings(canvas.width, canvas.height);
    if (const auto& format = configuration_.audioFormat) {
        setup.audio = aacSettings(*format);
        setup.audioInputRate = format->sampleRate;
        setup.audioInputChannels = format->channels;
    }
    setup.fragmentInterval = configuration_.fragmentInterval;
    setup.startedAtMonotonic = firstFrame;
    auto made = MP4RecordingWriter::make(std::move(setup));
    if (!made) {
        const auto& failure = made.error();
        switch (failure.stage) {
            case MP4RecordingWriter::Stage::create:
                Log::recording.error("[Recording] AVAssetWriter init failed: {}",
                                     failure.error.localizedDescription());
                break;
            case MP4RecordingWriter::Stage::videoInput:
                Log::recording.error("[Recording] cannot add input to writer");
                break;
            case MP4RecordingWriter::Stage::startWriting:
                Log::recording.error("[Recording] startWriting failed: {}",
                                     failure.error.localizedDescription());
                break;
        }
        recordFailure(failure.error);
        return false;
    }
    // A missing audio track is no failure: the file goes on with pictures, and appendAudioOnQueue
    // skips the sound.
    if (configuration_.audioFormat && !(*made)->hasAudioTrack()) {
        Log::recording.error(
            "[Recording] cannot add audio input to writer \u2014 continuing video-only");
    }
    publishedVideoSize_.set(canvas);
    attachWriter(std::move(*made));
    return true;
}

void RecordingSession::appendAudioOnQueue(const ProgramAudioBuffer& buffer,
                                          double hostTimeSeconds) {
    if (finished_ || initFailed_ || !writer_ || !writer_->hasAudioTrack()) {
        return;
    }
    // Sound from before the first frame is not written.
    const double seconds = hostTimeSeconds - writer_->startedAtMonotonic();
    if (seconds < 0) {
        return;
    }
    auto appended =
        writer_->appendAudio(buffer.view(configuration_.audioFormat->sampleRate), seconds);
    // This tests for an error only; a value of false means the buffer was skipped, which is not a
    // failure.
    if (!appended) {
        recordFailure(appended.error());
    }
}

void RecordingSession::attachWriter(std::unique_ptr<RecordingFileWriter> writer) {
    writer_ = std::move(writer);
}

void RecordingSession::recordFailure(const RecordingError& error) {
    // Only the first error is kept and reported, since a failed writer returns the same error for
    // every later call. The log and onFailure come after the lock is released, so the callback may
    // read the session's error.
    const bool first = lastError_.withLock([&](std::optional<RecordingError>& kept) {
        if (kept) {
            return false;
        }
        kept = error;
        return true;
    });
    if (!first) {
        return;
    }
    Log::recording.error("[Recording] {} write failed: {} [{}]", configuration_.displayLabel,
                         error.localizedDescription(), error.detail());
    if (configuration_.onFailure) {
        configuration_.onFailure(error);
    }
}

void RecordingSession::enqueueFinish(bool deliverOnMain, Completion completion) {
    // The item holds the session weakly, so the caller must keep the session until the answer
    // comes; once it is gone, the completion is not called.
    intake_->queue.async([weak = weak_from_this(),
                          handler = FinishHandler{deliverOnMain, std::move(completion)}]() mutable {
        if (auto self = weak.lock()) {
            self->finishOnQueue(std::move(handler));
        }
    });
}

std::optional<Recording> RecordingSession::finishBlocking(double timeout) {
    auto answer = finishBlockingAnswer(timeout);
    // Merges the two empty cases: the caller cannot tell a timeout from a finish without a
    // recording. finishBlockingAnswer keeps them apart.
    return answer ? std::move(*answer) : std::nullopt;
}

std::optional<std::optional<Recording>> RecordingSession::finishBlockingAnswer(double timeout) {
    auto box = std::make_shared<FinishResultBox>();
    // Answered directly on the write queue, because a main thread blocked here could not run a
    // posted completion. Reserved snapshots are not waited for, unlike in finish. The shared box
    // lets an answer that comes after the timeout still land in live memory.
    enqueueFinish(false, [box](std::optional<Recording> result) {
        {
            std::lock_guard lock(box->mutex);
            box->recording.emplace(std::move(result));
        }
        box->delivered.notify_all();
    });
    if (intake_->queue.isCurrentThread()) {
        // The finish can only run after this item: waiting here would only run out the clock.
        return std::nullopt;
    }
    const auto wait = std::chrono::duration<double>(std::max(timeout, minimumBlockingWait));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
    std::unique_lock lock(box->mutex);
    if (!box->delivered.wait_until(lock, deadline, [&] { return box->recording.has_value(); })) {
        return std::nullopt;
    }
    return *box->recording;
}

Recording RecordingSession::provisionalResult(const RecordingFileWriter& writer) const {
    Recording result;
    result.id = configuration_.id;
    result.fileName = fileURL_.filename().string();
    result.target = configuration_.target;
    result.displayLabel = configuration_.displayLabel;
    result.startedAt = startedAt_;
    // The time of the last frame's start, so a clip of a single frame has a duration of 0.
    result.durationSeconds = std::max(writer.lastEncodedPTS().value_or(0.0), 0.0);
    result.width = writer.canvasSize().width;
    result.height = writer.canvasSize().height;
    result.sessionID = configuration_.sessionID;
    // Judged by the sound written, not by the track: a file whose audio track stayed empty counts
    // as silent.
    result.hasAudio = writer.audioBuffersAppended() > 0;
    if (configuration_.timelineOrigin) {
        // A clip that began before the session's origin gets 0, never a negative offset.
        result.sessionOffsetSeconds =
            std::max(writer.startedAtMonotonic() - *configuration_.timelineOrigin, 0.0);
    }
    return result;
}

void RecordingSession::finishOnQueue(FinishHandler handler) {
    if (finishCompleted_) {
        deliver(handler, finishResult_);
        return;
    }
    finishHandlers_.push_back(std::move(handler));
    if (finished_) {
        return;
    }
    // Set before the file is closed, so frames that reach the queue later are counted as not
    // written.
    finished_ = true;

    const bool wroteFrames = writer_ && writer_->framesAppended() > 0 &&
                             writer_->canvasSize().width > 0 && writer_->canvasSize().height > 0;
    if (!wroteFrames) {
        if (writer_) {
            writer_->discard();
            writer_.reset();
        } else if (fileCreated_) {
            // The empty file made at creation, or what a failed set-up left in it.
            reservedFile_.reset();
            std::error_code ignored;
            std::filesystem::remove(fileURL_, ignored);
        }
        completeFinish(std::nullopt);
        return;
    }
    // Taken while the writer exists, since its times, size and counts go with it below.
    Recording result = provisionalResult(*writer_);
    auto written = writer_->finishWriting();
    // The encoders and the file are done with either way.
    writer_.reset();
    if (written) {
        // Read after the writer has closed the file, so the trailer is included.
        result.sizeBytes = sizeOnDisk(fileURL_);
        completeFinish(std::move(result));
        return;
    }
    recordFailure(written.error());
    Log::recording.error("[Recording] {} finished with a failed writer; keeping playable prefix",
                         configuration_.displayLabel);
    result.sizeBytes = 0;
    result.truncated = true;
    // The queue has nothing left to do for this file, so the probe runs here.
    completeFinish(probeKeptPrefix(std::move(result), fileURL_));
}

std::optional<Recording> RecordingSession::probeKeptPrefix(Recording provisional,
                                                           const std::filesystem::path& file) {
    auto recovered = RecordingStore::recoverRecording(file);
    if (!recovered) {
        return std::nullopt;
    }
    // The length comes from what can be read back, as the last time the writer noted may lie past
    // what reached the disk. Identity, label and session stay those of the provisional row.
    provisional.durationSeconds = recovered->durationSeconds;
    provisional.sizeBytes = sizeOnDisk(file);
    provisional.truncated = true;
    return provisional;
}

void RecordingSession::completeFinish(std::optional<Recording> result) {
    finishCompleted_ = true;
    finishResult_ = std::move(result);
    // The result is stored and the list emptied before any completion runs; a later finish is
    // answered from finishResult_.
    auto handlers = std::move(finishHandlers_);
    finishHandlers_.clear();
    for (auto& handler : handlers) {
        deliver(handler, finishResult_);
    }
}

void RecordingSession::deliver(FinishHandler& handler, const std::optional<Recording>& result) {
    if (!handler.completion) {
        return;
    }
    if (handler.deliverOnMain) {
        // The result is copied into the posted work, which may run after the session is gone.
        configuration_.mainQueue->post(
            [completion = std::move(handler.completion), result] { completion(result); });
        return;
    }
    handler.completion(result);
}

}  // namespace lumetra
