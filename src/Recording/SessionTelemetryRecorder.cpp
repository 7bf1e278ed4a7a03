/*
 * Follows one recording session and leaves its sample log and report on disk. A repeating timer
 * adds samples, while camera events and settled clip writers are gathered in memory. markEnded and
 * settleMember both end in completeIfReady, so whichever comes last sets off the report. Blocks
 * sent to the shared queue own their path and text, so they do not need the recorder to be alive
 * when they run.
 */
#include "Recording/SessionTelemetryRecorder.h"

#include "Control/PerfSnapshotProviding.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/ISO8601.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumetra {

namespace {

// Appends one line to the log, creating it with the first. A log that exists but cannot be
// opened keeps its earlier lines; only this one is lost.
void appendLine(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::media.error("[SessionTelemetry] perf write failed: {}", std::strerror(errno));
        return;
    }
    std::size_t offset = 0;
    // write may take only part of the bytes, so the loop goes on from offset. An interrupted call
    // is repeated, while a result of 0 ends the loop, which could otherwise spin forever.
    while (offset < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Log::media.error("[SessionTelemetry] perf write failed: {}",
                             n < 0 ? std::strerror(errno) : "nothing written");
            break;
        }
        offset += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::shared_ptr<SessionTelemetryRecorder> SessionTelemetryRecorder::make(
    UUID sessionID, std::filesystem::path directory, std::weak_ptr<PerfSnapshotProviding> provider,
    WallClock now, std::function<std::int64_t()> flashGuardHeldFrames,
    std::shared_ptr<MainQueue> mainQueue) {
    // The constructor is private, which rules out std::make_shared. A shared_ptr must own the
    // recorder, since startTimer and completeIfReady use weak_from_this and shared_from_this.
    std::shared_ptr<SessionTelemetryRecorder> recorder(new SessionTelemetryRecorder());
    recorder->sessionID_ = sessionID;
    recorder->directory_ = std::move(directory);
    recorder->provider_ = std::move(provider);
    recorder->now_ = now ? std::move(now) : systemWallClock();
    recorder->flashGuardHeldFrames_ = flashGuardHeldFrames
                                          ? std::move(flashGuardHeldFrames)
                                          : std::function<std::int64_t()>([] { return 0; });
    recorder->mainQueue_ = mainQueue ? std::move(mainQueue) : MainQueue::sharedPointer();
    // Needs now_ in place. This one reading is the start time, the basis of the stem and the point
    // from which the first timed sample is due.
    recorder->startedAt_ = recorder->now_();
    recorder->lastSampleAt_ = recorder->startedAt_;
    recorder->stem_ = SessionReport::stem(sessionID, recorder->startedAt_);
    return recorder;
}

SerialQueue& SessionTelemetryRecorder::sharedIOQueue() {
    // Never released: reports queued at exit still reach the disk before the process goes.
    static auto* queue = new SerialQueue("lumetra.session-telemetry");
    return *queue;
}

void SessionTelemetryRecorder::flushAll() {
    // The queue runs its blocks in order, so when this empty one has run, all those queued before
    // it have too.
    sharedIOQueue().sync([] {});
}

std::filesystem::path SessionTelemetryRecorder::perfLogURL() const {
    return directory_ / (stem_ + "_perf.jsonl");
}

std::filesystem::path SessionTelemetryRecorder::reportURL() const {
    return directory_ / (stem_ + "_report.json");
}

double SessionTelemetryRecorder::secondsSinceStart(WallClockTime at) const {
    const double seconds = std::chrono::duration<double>(at - startedAt_).count();
    return SessionReport::roundedToHundredths(std::max(0.0, seconds));
}

void SessionTelemetryRecorder::startTimer() {
    if (timer_.isActive()) {
        return;
    }
    // The timer gets only a weak reference, so it does not keep the recorder alive.
    timer_ = mainQueue_->scheduleRepeating(sampleInterval, weak_from_this(),
                                           [](SessionTelemetryRecorder& r) { r.timerFired(); });
}

void SessionTelemetryRecorder::timerFired() {
    const auto at = now_();
    if (finished_) {
        return;
    }
    // A firing 59.9 seconds after the last sample adds nothing; one at 60 does.
    if (std::chrono::duration<double>(at - lastSampleAt_).count() >= sampleInterval) {
        sample(at);
    }
}

void SessionTelemetryRecorder::sample(WallClockTime at) {
    // Set before the provider is looked up, so a missing provider also waits a full interval for
    // the next try.
    lastSampleAt_ = at;
    auto provider = provider_.lock();
    if (!provider) {
        return;
    }
    PerfSample entry{secondsSinceStart(at), formatISO8601(at), provider->perfSnapshot()};
    // Encoded before the entry is moved from. A sample that cannot be encoded is missing from the
    // log but still counts in the report's summary.
    auto line = entry.line();
    samples_.push_back(std::move(entry));
    if (line.empty()) {
        return;
    }
    sharedIOQueue().async(
        [file = perfLogURL(), line = std::move(line)] { appendLine(file, line); });
}

void SessionTelemetryRecorder::markEnded() {
    if (ended_) {
        return;
    }
    ended_ = true;
    stoppedAt_ = now_();
    timer_.cancel();
    // Taken whatever the time since the last one, so a session shorter than the interval also gets
    // a sample while the provider lives. It must precede completeIfReady, which may build the
    // report at once.
    sample(*stoppedAt_);
    completeIfReady();
}

void SessionTelemetryRecorder::addPendingMember(const UUID& writer) {
    // A writer can settle before it is added. Adding it then would hold the report back for good,
    // because a second settleMember returns before the erase.
    if (!settledMembers_.contains(writer)) {
        pendingMembers_.insert(writer);
    }
}

void SessionTelemetryRecorder::settleMember(const UUID& writer,
                                            const std::optional<Recording>& recording,
                                            std::int64_t framesWritten, std::int64_t framesDropped,
                                            std::optional<bool> truncated,
                                            std::optional<FrameCounts> frameCounts) {
    if (!settledMembers_.insert(writer).second) {
        return;
    }
    pendingMembers_.erase(writer);
    // A writer that settles without a recording adds no file, but it no longer holds up the
    // report.
    if (recording) {
        files_.push_back({*recording, framesWritten, framesDropped, truncated, frameCounts});
    }
    completeIfReady();
}

void SessionTelemetryRecorder::recordEvent(const CameraEvent& event) {
    // Events that arrive after the end are still taken while writers are pending; once the report
    // is built they are dropped.
    if (finished_) {
        return;
    }
    events_.push_back({secondsSinceStart(now_()), event.identity, event.kind, event.detail});
}

void SessionTelemetryRecorder::completeIfReady() {
    if (!ended_ || !pendingMembers_.empty() || finished_) {
        return;
    }
    // Set before onCompleted runs, so a call back into the recorder from there cannot write a
    // second report.
    finished_ = true;
    // The time markEnded noted, so waiting for slow writers does not lengthen the session.
    const auto stopped = stoppedAt_ ? *stoppedAt_ : now_();
    const auto report = SessionReport::build(sessionID_, startedAt_, stopped, files_, samples_,
                                             events_, flashGuardHeldFrames_());
    // The report is encoded here, on the calling thread, and only the write is queued, behind the
    // sample lines already waiting.
    sharedIOQueue().async([file = reportURL(), bytes = report.encoded()] {
        if (auto written = writeFileAtomically(file, std::string_view(bytes)); !written) {
            Log::media.error("[SessionTelemetry] report write failed: {}",
                             written.error().description());
        }
    });
    if (onCompleted) {
        // The owner may drop this recorder from its table in the callback.
        auto keep = shared_from_this();
        onCompleted(sessionID_);
    }
}

}  // namespace lumetra
