#pragma once

#include "CameraBookkeeping/CameraEvent.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Text/UUID.h"
#include "Recording/FrameCounts.h"
#include "Recording/SessionReport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumetra {

class PerfSnapshotProviding;
class SerialQueue;

// The telemetry of one recording session: a performance sample a minute into
// "<stem>_perf.jsonl", the camera events, and which of its clip writers are still finishing;
// once the session has ended and none is, the report "<stem>_report.json" is written once and
// onCompleted is told. Main thread; every file write goes through one queue shared by all
// recorders.
class SessionTelemetryRecorder : public std::enable_shared_from_this<SessionTelemetryRecorder> {
public:
    static constexpr double sampleInterval = 60;

    static std::shared_ptr<SessionTelemetryRecorder> make(
        UUID sessionID, std::filesystem::path directory,
        std::weak_ptr<PerfSnapshotProviding> provider, WallClock now,
        std::function<std::int64_t()> flashGuardHeldFrames,
        std::shared_ptr<MainQueue> mainQueue = nullptr);

    const UUID& sessionID() const { return sessionID_; }
    WallClockTime startedAt() const { return startedAt_; }
    const std::string& stem() const { return stem_; }
    const std::vector<PerfSample>& samples() const { return samples_; }
    const std::vector<SessionReport::Event>& events() const { return events_; }
    const std::set<UUID>& pendingMembers() const { return pendingMembers_; }
    const std::set<UUID>& settledMembers() const { return settledMembers_; }
    const std::vector<SessionReport::FileInput>& files() const { return files_; }
    bool ended() const { return ended_; }
    bool finished() const { return finished_; }
    std::filesystem::path perfLogURL() const;
    std::filesystem::path reportURL() const;

    std::function<void(const UUID&)> onCompleted;

    void startTimer();
    void markEnded();
    void addPendingMember(const UUID& writer);
    void settleMember(const UUID& writer, const std::optional<Recording>& recording,
                      std::int64_t framesWritten, std::int64_t framesDropped,
                      std::optional<bool> truncated,
                      std::optional<FrameCounts> frameCounts = std::nullopt);
    void recordEvent(const CameraEvent& event);

    // Block until every write queued so far by any recorder is on disk. Never on the queue.
    void flush() { flushAll(); }
    static void flushAll();
    // "lumetra.session-telemetry", made on first use and kept for the process.
    static SerialQueue& sharedIOQueue();

private:
    SessionTelemetryRecorder() = default;

    void timerFired();
    void sample(WallClockTime at);
    void completeIfReady();
    double secondsSinceStart(WallClockTime at) const;

    UUID sessionID_;
    WallClockTime startedAt_{};
    std::string stem_;
    std::filesystem::path directory_;
    std::weak_ptr<PerfSnapshotProviding> provider_;
    WallClock now_;
    std::function<std::int64_t()> flashGuardHeldFrames_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<PerfSample> samples_;
    std::vector<SessionReport::Event> events_;
    WallClockTime lastSampleAt_{};
    TimerHandle timer_;
    std::set<UUID> pendingMembers_;
    std::set<UUID> settledMembers_;
    bool ended_ = false;
    bool finished_ = false;
    std::vector<SessionReport::FileInput> files_;
    std::optional<WallClockTime> stoppedAt_;
};

}  // namespace lumetra
