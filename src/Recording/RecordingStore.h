#pragma once

#include "Audio/AudioCaptureGraph.h"
#include "Persistence/PersistedJSONFile.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/Signal.h"
#include "Platform/Text/UUID.h"
#include "Recording/ActiveRecordingStatus.h"
#include "Recording/Recording.h"
#include "Recording/RecordingSession.h"
#include "Recording/RecordingSessionGroup.h"
#include "Recording/RecordingTarget.h"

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

// The recording controller and catalogue: the recordings folder with its index
// ("index.json"), the writers in progress, and what the panels, the preview chips and the
// diagnostics read of them. Main thread only, unless a member says otherwise; its published
// values change on the main thread only, each change announced by objectWillChange first.
//
// Made once at launch. Making it moves recordings over from the legacy folder and loads the
// index synchronously; the recovery of files the index does not list then runs on a worker of
// its own, and every later save of the index goes in order through the store's index queue,
// so the main thread never waits for the disk.
class RecordingStore : public ObservableObject,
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
    bool isRecordingOutput() const { return activeTargets_.contains(RecordingTarget::output()); }
    bool outputRecordingHasAudioTrack() const;
    static bool outputRecordingHasAudioTrack(const Writers& writers);

    // Removes the recording's file and its row, then saves the index. A playing clip is not
    // stopped.
    void deleteRecording(const Recording& recording);
    // Stops a playback of the session (stopPlaybackOfDeletedSession), removes its clips, its
    // two telemetry files and its rows, then saves the index.
    void deleteSession(const RecordingSessionGroup& group);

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
    void setRecordings(std::vector<Recording> rows);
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
    std::set<UUID> activeRecordingSessions_;
    std::map<RecordingTarget, std::string> recordingFailures_;
    std::optional<std::string> lowDiskWarning_;
    std::optional<double> capacityEstimate_;

    Writers sessions_;
    FinishingWriters finishingSessions_;

    // Declared last: its writes reach the disk before the rest goes.
    std::unique_ptr<SerialQueue> indexQueue_;
    std::jthread recoveryWorker_;
};

}  // namespace lumetra
