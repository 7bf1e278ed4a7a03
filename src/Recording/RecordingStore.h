#pragma once

#include "CameraBookkeeping/CameraEvent.h"
#include "Concurrency/LockedState.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Audio/AudioCaptureGraph.h"
#include "Platform/Image/Image.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/UUID.h"
#include "Recording/ActiveRecordingStatus.h"
#include "Recording/MultiClipPlayback.h"
#include "Recording/OutputRecorder.h"
#include "Recording/RecordedClipPlayback.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSession.h"
#include "Recording/RecordingSessionGroup.h"
#include "Recording/RecordingTarget.h"
#include "Recording/SessionTelemetryRecorder.h"
#include "Recording/ShowRecordings.h"
#include "Recording/TerminationRecordings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace lumetra {

class EventLog;
class PerfSnapshotProviding;

// The recording controller and catalogue: the recordings folder with its index
// ("index.json"), the writers in progress, and what the panels, the preview chips and the
// diagnostics read of them. Main thread only, unless a member says otherwise; its published
// values change on the main thread only, each change announced by objectWillChange first.
//
// Made once at launch. Making it moves recordings over from the legacy folder and loads the
// index synchronously; the recovery of files the index does not list then runs on a worker of
// its own, and every later save of the index goes in order through the store's index queue,
// so the main thread never waits for the disk.
//
// Starting a target makes its writer (RecordingSession); a session is several targets started
// together on one timeline, with its telemetry. The frame taps, the free-space guard and the
// absence timer of silent cameras run on the main thread; writers report back through tasks
// on the main queue that hold the store weakly.
class RecordingStore : public ObservableObject,
                       public ShowRecordings,
                       public OutputRecorder,
                       public TerminationRecordings,
                       public std::enable_shared_from_this<RecordingStore> {
public:
    using IndexFile = PersistedJSONFile<std::vector<Recording>>;
    using DirectoryProbe = std::function<bool(const std::filesystem::path&)>;
    using CapacityProbe = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
    // The writers in progress, by target, and those stopped whose finish is still to come, by
    // writer identifier.
    using Writers = std::map<RecordingTarget, std::shared_ptr<RecordingSession>>;
    using FinishingWriters = std::map<UUID, std::shared_ptr<RecordingSession>>;

    struct Configuration {
        std::filesystem::path recordingsDirectory;
        // Nothing to migrate when absent.
        std::optional<std::filesystem::path> legacyDirectory;
        std::shared_ptr<PersistenceHealth> health;
        DirectoryProbe directoryIsReachable = &RecordingStore::systemDirectoryIsReachable;
        // The monotonic clock of frame and audio times.
        MonotonicClock now = systemMonotonicClock();
        WallClock clock = systemWallClock();
        // EventLog::shared() when empty.
        EventLog* eventLog = nullptr;
        // MainQueue::shared() when empty.
        std::shared_ptr<MainQueue> mainQueue;

        // The application's: the videos folder's "Lumetra" (made here), the legacy folder and
        // the shared registry, log and main queue.
        static Configuration application();
    };

    // One file in progress, for the preview's recording chip.
    struct RecordingLiveStatus {
        RecordingTarget target;
        std::string displayLabel;
        WallClockTime startedAt{};
        // Read from the file system now; 0 when unreadable.
        std::int64_t sizeBytes = 0;
        std::filesystem::path fileURL;

        std::string id() const { return target.key(); }
        bool operator==(const RecordingLiveStatus&) const = default;
    };

    // One file in progress, for the diagnostics report and the performance snapshot.
    struct RecordingDiagnosticsLine {
        std::string displayLabel;
        std::int64_t droppedFrameCount = 0;

        bool operator==(const RecordingDiagnosticsLine&) const = default;
    };

    static std::shared_ptr<RecordingStore> make(Configuration configuration);
    ~RecordingStore() override;
    RecordingStore(const RecordingStore&) = delete;
    RecordingStore& operator=(const RecordingStore&) = delete;

    // Folders and the index file.
    static std::filesystem::path defaultRecordingsDirectory();
    static std::filesystem::path defaultLegacyRecordingsDirectory();
    static std::shared_ptr<IndexFile> makeIndexFile(const std::filesystem::path& url,
                                                    std::shared_ptr<PersistenceHealth> health,
                                                    WallClock now = systemWallClock());
    const std::filesystem::path& recordingsDirectory() const { return recordingsDirectory_; }
    const std::filesystem::path& indexURL() const { return indexURL_; }

    // A file name that names one entry of the folder: not empty, not "." or "..", without "/"
    // or NUL. Names in the index come from a file anyone can edit.
    static bool isPlainFileName(std::string_view name);
    // The one place a row's file name is joined to the folder; nothing for a name that is not
    // plain, so no caller reaches a file outside the folder.
    std::optional<std::filesystem::path> fileURL(const Recording& recording) const;
    std::optional<std::filesystem::path> fileURL(std::string_view fileName) const;

    // Probes. recoverRecording blocks on the file (never on the main thread): a "Recovered
    // Clip" output row for a playable MP4, or nothing. The others are quick and synchronous.
    static std::optional<Recording> recoverRecording(const std::filesystem::path& file,
                                                     const WallClock& now = systemWallClock());
    // Free bytes of the folder's volume, asked of the folder and up to five ancestors, so a
    // folder not made yet answers from its nearest existing one.
    static std::optional<std::int64_t> systemAvailableCapacity(const std::filesystem::path& folder);
    // A folder that exists and can be listed.
    static bool systemDirectoryIsReachable(const std::filesystem::path& folder);

    // Published values.
    const std::set<RecordingTarget>& activeTargets() const { return activeTargets_; }
    // Newest first.
    const std::vector<Recording>& recordings() const { return recordings_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    std::int64_t playbackPositionTick() const { return playbackPositionTick_; }
    const std::set<UUID>& activeRecordingSessions() const { return activeRecordingSessions_; }
    const std::map<RecordingTarget, std::string>& recordingFailures() const {
        return recordingFailures_;
    }
    const std::optional<std::string>& lowDiskWarning() const { return lowDiskWarning_; }
    // The REC FAILED chip's dismissal sets an empty map; publishes only a change.
    void setRecordingFailures(std::map<RecordingTarget, std::string> failures);
    const std::optional<double>& capacityEstimate() const { return capacityEstimate_; }

    // Collaborators, replaceable after construction.
    CapacityProbe availableCapacity = &RecordingStore::systemAvailableCapacity;
    WallClock clock;
    std::function<std::optional<AudioCaptureFormat>()> programAudioFormat = [] {
        return std::optional<AudioCaptureFormat>();
    };
    std::function<std::int64_t()> flashGuardHeldFrames = [] { return std::int64_t{0}; };
    // Called before a session's files are deleted: stops a playback of that session, or of one
    // of its clips. Filled by the playback wiring; nothing by default.
    std::function<void(const RecordingSessionGroup&)> stopPlaybackOfDeletedSession;

    // Views derived on every read. The static forms take the writers explicitly.
    std::vector<ActiveRecordingStatus> activeRecordings() const;
    static std::vector<ActiveRecordingStatus> activeRecordings(const Writers& writers);
    std::vector<RecordingSessionGroup> sessionGroups() const;
    std::vector<Recording> standaloneRecordings() const;
    std::vector<RecordingLiveStatus> activeRecordingLiveStatuses() const;
    static std::vector<RecordingLiveStatus> activeRecordingLiveStatuses(const Writers& writers);
    std::vector<RecordingDiagnosticsLine> activeRecordingDiagnostics() const;
    static std::vector<RecordingDiagnosticsLine> activeRecordingDiagnostics(const Writers& writers);
    std::optional<std::string> recordingAlertSummary() const;
    static std::optional<std::string> recordingAlertSummary(
        const std::map<RecordingTarget, std::string>& failures,
        const std::optional<std::string>& lowDiskWarning);
    bool isRecordingOutput() const override {
        return activeTargets_.contains(RecordingTarget::output());
    }
    bool outputRecordingHasAudioTrack() const;
    static bool outputRecordingHasAudioTrack(const Writers& writers);

    // Targets and sessions.
    bool isRecordingCamera(std::string_view identity) const;
    // The record button of one camera: stops it when it records, else starts it on its own.
    void toggleCameraRecording(const std::string& identity, const std::string& displayLabel,
                               std::optional<PixelSize> canvasHint);
    // One session of the cameras in order and the output when asked; its identifier, or none
    // when no target joined.
    std::optional<UUID> startRecordingSession(const std::vector<RecordingCameraEntry>& cameras,
                                              bool includeOutput,
                                              const std::map<std::string, PixelSize>& canvasHints);
    std::optional<std::string> startSession(const std::vector<RecordingCameraEntry>& cameras,
                                            bool includeOutput,
                                            const CanvasHints& canvasHints) override;
    bool hasActiveTargets() const override { return !activeTargets_.empty(); }
    void stopAll() override;

    // Frames. The camera tap of the receiver, for every frame taken in: an image that carries
    // its CPU pixels hands them on; one that lives only on the GPU goes to gpuSnapshot.
    void appendCameraFrame(std::string_view identity, const Image& image);
    void recordCameraEvent(const CameraEvent& event);
    void tickAbsence(double now);
    Signal<>& activeTargetsChanged() override { return activeTargetsChanged_; }
    void appendOutputBlackFrame() override;
    void appendOutputFrame(const ProgramFrame& frame, std::optional<Size> sourceExtent,
                           double mediaTime) override;
    void checkFreeSpaceIfDue() override;
    void checkFreeSpace();

    // Quit.
    bool hasRecordingsInFlight() const override {
        return !activeTargets_.empty() || !finishingSessions_.empty();
    }
    void finalizeAllForTermination(double timeout,
                                   std::function<void(TerminationFlushResult)> completion) override;
    void stopAllSynchronouslyForTermination(double timeout) override;
    // "h:mm:ss" of rounded seconds, never negative; hours do not wrap.
    static std::string eventLogDuration(double seconds);
    // Decimal units KB, MB, GB, TB with 0, 1, 2 and 2 decimals ("345 KB", "12.3 MB").
    static std::string byteCountText(std::int64_t bytes);

    // The guard's floors and throttle (seconds on the monotonic clock).
    std::int64_t freeSpaceFloorBytes = 2'147'483'648;
    std::int64_t hardFreeSpaceFloorBytes = 536'870'912;
    double freeSpaceCheckInterval = 5;
    static constexpr double absenceTimerPeriod = 0.5;
    static constexpr double silenceBeforeBlack = 1.0;
    static constexpr double blackFrameGap = 0.5;

    // Handed to each session telemetry, held weakly.
    std::weak_ptr<PerfSnapshotProviding> perfProvider;
    // Called after every camera target starts or stops.
    std::function<void()> onCameraTargetsChanged;
    // Makes each writer; RecordingSession::make by default. Tests put sinks of their own in.
    std::function<std::shared_ptr<RecordingSession>(RecordingSession::Configuration)> makeWriter;
    // Renders a camera image that has no CPU pixels and hands them to the writer later
    // (appendSnapshot, or dropSnapshot when none is made), with the frame's time; false when
    // it could not take the frame, which the writer then counts as dropped, as every such frame
    // when empty. A stopped writer's file finishes once each snapshot taken has come back.
    // Main thread.
    std::function<bool(const std::shared_ptr<RecordingSession>& writer, const Image& image,
                       double at)>
        gpuSnapshot;
    // The output writer while the output records, for the program audio consumer. Any thread.
    LockedState<std::shared_ptr<RecordingSession>>& activeOutputSessionBox() {
        return activeOutputSessionBox_;
    }
    const std::map<UUID, std::shared_ptr<SessionTelemetryRecorder>>& telemetryBySessionID() const {
        return telemetryBySessionID_;
    }

    // Removes the recording's file and its row, then saves the index. A playing clip is not
    // stopped.
    void deleteRecording(const Recording& recording);
    // Stops a playback of the session (stopPlaybackOfDeletedSession), removes its clips, its
    // two telemetry files and its rows, then saves the index.
    void deleteSession(const RecordingSessionGroup& group);

    // Playback of recordings as cameras: one clip alone, which loops, or every clip of one
    // session on one timeline; at most one at a time. The caller's functions register, feed and
    // withdraw the playback cameras; they run on the main thread. Each start and stop raises
    // the generation, so end notices of an earlier playback change nothing.
    using IdentityHandler = std::function<void(const std::string& identity)>;
    using RegisterIdentity = std::function<void(const std::string& identity,
                                                const std::string& displayName, bool promote)>;
    const std::shared_ptr<RecordedClipPlayback>& activePlayback() const { return activePlayback_; }
    const std::shared_ptr<MultiClipPlayback>& activeSessionPlayback() const {
        return activeSessionPlayback_;
    }
    std::int64_t playbackGeneration() const { return playbackGeneration_; }
    std::int64_t startPlayback(const Recording& recording, IdentityHandler onStart,
                               RecordedClipPlayback::FrameHandler onFrame, IdentityHandler onEnd);
    std::int64_t startSessionPlayback(const RecordingSessionGroup& group,
                                      RegisterIdentity registerIdentity,
                                      RecordedClipPlayback::FrameHandler onFrame,
                                      IdentityHandler unregisterIdentity);
    void stopPlayback();
    std::optional<double> playbackPosition() const;
    std::optional<double> playbackDuration() const;
    bool isPlaybackPaused() const;
    void pausePlayback();
    void resumePlayback();
    void seekPlayback(double position);
    static constexpr double playbackPositionTickPeriod = 0.25;
    // The decode loops' clock and sleep (the store's monotonic clock by default) and how a
    // decoded frame becomes an image (an upload by default); tests put their own in.
    PlaybackPacing playbackPacing;
    RecordedClipPlayback::ImageMaker playbackImageMaker;

    // Blocks until every index write queued so far is on disk. Any thread but the index queue.
    void flushIndexWrites();
    // Blocks until the recovery worker has ended (its result may still wait on the main
    // queue). Tests and the quit flow.
    void waitForRecovery();

private:
    friend struct RecordingStoreTesting;

    explicit RecordingStore(Configuration configuration);

    void migrateLegacyRecordingsIfNeeded(const std::filesystem::path& legacy);
    void loadIndex();
    void recoverOrphansInBackground(std::unordered_set<std::string> indexedNames);
    void publishRecovered(std::vector<Recording> rows);
    void removeTelemetryFiles(const UUID& sessionID);
    bool start(const RecordingTarget& target, const std::string& displayLabel,
               std::optional<UUID> sessionID, std::optional<double> timelineOrigin,
               std::optional<PixelSize> canvasHint);
    void stop(const RecordingTarget& target);
    // Takes a recording target's writer out of the running set: the closing black frame, the
    // box, the session's members, the absence timer and the receiver's roles.
    void detachWriter(Writers::iterator found,
                      std::shared_ptr<SessionTelemetryRecorder>* telemetry);
    // The report entry of a clip that did not finish in time.
    static Recording placeholderRecording(const RecordingSession& writer,
                                          const SessionTelemetryRecorder& telemetry);
    // Lists the row at the front with its stop event, unless a row of that id is listed.
    bool insertRowIfNew(const Recording& row);
    void handleFinishResult(const UUID& writerID, const RecordingTarget& target,
                            std::shared_ptr<SessionTelemetryRecorder> telemetry,
                            std::shared_ptr<RecordingSession> writer,
                            std::optional<Recording> result);
    void handleWriterFailure(const RecordingTarget& target, const UUID& writerID,
                             const RecordingError& error);
    void startTelemetry(const UUID& sessionID);
    void updateAbsenceTimer();
    void appendBlack(RecordingSession& writer, double at);
    void appendStopBlackIfAbsent(const RecordingTarget& target, RecordingSession& writer);
    // Leaves the session's member set; ends the session with its last member.
    void leaveSession(const RecordingTarget& target, const UUID& writerID,
                      std::shared_ptr<SessionTelemetryRecorder>* telemetryOut);
    void recordStopEvent(const Recording& row);
    void setLastError(std::optional<std::string> text);
    void publishTargets();
    struct TerminationFlush;
    TerminationFlushResult applyTerminationFlush(const TerminationFlush& flush,
                                                 const std::map<UUID, Recording>& recorded,
                                                 const std::set<UUID>& completedIDs);
    void setRecordings(std::vector<Recording> rows);
    void setActivePlayback(std::shared_ptr<RecordedClipPlayback> playback);
    void setActiveSessionPlayback(std::shared_ptr<MultiClipPlayback> playback);
    void handlePlaybackEnded(const std::string& identity, std::int64_t generation);
    void handleSessionPlaybackEnded(const UUID& sessionID, std::int64_t generation);
    void updatePositionTimer();
    void raisePlaybackPositionTick();
    void stopPlaybackOf(const RecordingSessionGroup& group);
    void saveIndex();

    const std::filesystem::path recordingsDirectory_;
    const std::filesystem::path indexURL_;
    const std::shared_ptr<PersistenceHealth> health_;
    const DirectoryProbe directoryIsReachable_;
    const MonotonicClock monotonicNow_;
    EventLog* const eventLog_;
    const std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<IndexFile> indexFile_;

    std::set<RecordingTarget> activeTargets_;
    std::vector<Recording> recordings_;
    std::optional<std::string> lastError_;
    std::int64_t playbackPositionTick_ = 0;
    std::shared_ptr<RecordedClipPlayback> activePlayback_;
    std::shared_ptr<MultiClipPlayback> activeSessionPlayback_;
    std::int64_t playbackGeneration_ = 0;
    TimerHandle positionTimer_;
    std::set<UUID> activeRecordingSessions_;
    std::map<RecordingTarget, std::string> recordingFailures_;
    std::optional<std::string> lowDiskWarning_;
    std::optional<double> capacityEstimate_;

    Writers sessions_;
    FinishingWriters finishingSessions_;
    std::map<UUID, std::set<RecordingTarget>> targetsBySessionID_;
    std::map<RecordingTarget, UUID> sessionIDByTarget_;
    LockedState<std::shared_ptr<RecordingSession>> activeOutputSessionBox_;
    std::map<RecordingTarget, double> lastCameraFrameAt_;
    std::map<RecordingTarget, double> lastBlackFrameAt_;
    TimerHandle absenceTimer_;
    std::map<UUID, std::shared_ptr<SessionTelemetryRecorder>> telemetryBySessionID_;
    std::map<UUID, std::shared_ptr<SessionTelemetryRecorder>> telemetryByWriterID_;
    // Monotonic seconds of the last free-space check: a wall clock set back would otherwise
    // silence the guard until it caught up.
    std::optional<double> lastFreeSpaceCheck_;
    bool lowDiskWarned_ = false;
    Signal<> activeTargetsChanged_;
    // One black picture per canvas size, reused while the size stays.
    std::shared_ptr<PixelBuffer> blackFrame_;
    // The output frame handed to the writer last.
    std::weak_ptr<const PixelBuffer> lastOutputPixels_;
    std::int64_t lastOutputTick_ = 0;

    // Declared last: its writes reach the disk before the rest goes.
    std::unique_ptr<SerialQueue> indexQueue_;
    std::jthread recoveryWorker_;
};

}  // namespace lumetra
