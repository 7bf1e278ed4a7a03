/*
 * Owns the recordings folder and its index: it starts and stops the writers, feeds them frames and
 * keeps the list of finished clips. A stopped target's writer moves from sessions_ to
 * finishingSessions_, and its finish result comes back through the main queue to become a row and
 * an index save. Targets can be joined into a session, whose telemetry recorder is told how each
 * member's clip ended. Index writes and the probing of unlisted files run off the main queue. At
 * quit, either an asynchronous flush with a timeout or a blocking pass closes what still records.
 */
#include "Recording/RecordingStore.h"

#include "Diagnostics/EventLog.h"
#include "Persistence/AppStorage.h"
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedPayloads.h"
#include "Platform/Files/FileMove.h"
#include "Platform/Files/FileStatus.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Media/MP4FileProbe.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Recording/RecordingCapacity.h"
#include "Recording/RecordingFailureMessage.h"
#include "Recording/RecordingLabel.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace lumetra {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can have.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasMP4Extension(const std::filesystem::path& path) {
    return lowercased(path.extension().string()) == ".mp4";
}

// The error_code overload keeps a failed lookup from throwing; such a failure reads as a missing
// file.
bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A recording is a regular file of the folder itself: a link (which may lead out of it), a
// directory, a FIFO or a device is none.
bool isRecordingFile(const std::filesystem::path& path) {
    // symlink_status looks at the entry itself instead of following it, so a link to a regular
    // file is reported as a link and refused. A missing file has a different type as well and
    // gives false.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::regular;
}

// Rows with equal starts keep their incoming order, so sorting again does not shuffle the list.
void stableSortNewestFirst(std::vector<Recording>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Recording& a, const Recording& b) {
        return a.startedAt > b.startedAt;
    });
}

// The decodable rows of a load: loaded, or newer with rows that still decode.
std::optional<std::vector<Recording>> rowsOf(RecordingStore::IndexFile::LoadResult& result) {
    using Kind = RecordingStore::IndexFile::LoadResult::Kind;
    // Every other outcome yields nullopt, and so does a newer schema whose value is empty. The
    // rows are moved out of result, so a caller must not read them from there afterwards.
    if (result.kind() == Kind::loaded || result.kind() == Kind::newerSchema) {
        return std::move(result.value());
    }
    return std::nullopt;
}

}  // namespace

RecordingStore::Configuration RecordingStore::Configuration::application() {
    Configuration configuration;
    configuration.recordingsDirectory = defaultRecordingsDirectory();
    configuration.legacyDirectory = defaultLegacyRecordingsDirectory();
    configuration.health = PersistenceHealth::sharedPointer();
    return configuration;
}

// Construction has two stages because weak_from_this() gives nothing usable until a shared_ptr
// owns the store, and loadIndex needs it for the recovery worker. The legacy migration runs before
// loadIndex so that the first load already finds the moved clips and the merged rows. The legacy
// path is copied first because the configuration is moved into the constructor.
std::shared_ptr<RecordingStore> RecordingStore::make(Configuration configuration) {
    const auto legacy = configuration.legacyDirectory;
    std::shared_ptr<RecordingStore> store(new RecordingStore(std::move(configuration)));
    if (legacy) {
        store->migrateLegacyRecordingsIfNeeded(*legacy);
    }
    store->loadIndex();
    // The callback is a member of the store itself, so a strong pointer here would keep the store
    // alive forever.
    store->stopPlaybackOfDeletedSession =
        [weak = std::weak_ptr<RecordingStore>(store)](const RecordingSessionGroup& group) {
            if (auto strong = weak.lock()) {
                strong->stopPlaybackOf(group);
            }
        };
    return store;
}

// Each empty setting falls back to its system or shared counterpart. indexFile_ is built from
// indexURL_, health_ and clock, so these must stay declared before it in the class, whatever the
// order written here.
RecordingStore::RecordingStore(Configuration configuration)
    : clock(configuration.clock ? configuration.clock : systemWallClock()),
      recordingsDirectory_(configuration.recordingsDirectory),
      indexURL_(configuration.recordingsDirectory / "index.json"),
      health_(configuration.health ? configuration.health : PersistenceHealth::sharedPointer()),
      directoryIsReachable_(configuration.directoryIsReachable
                                ? configuration.directoryIsReachable
                                : DirectoryProbe(&RecordingStore::systemDirectoryIsReachable)),
      monotonicNow_(configuration.now ? configuration.now : systemMonotonicClock()),
      eventLog_(configuration.eventLog ? configuration.eventLog : &EventLog::shared()),
      mainQueue_(configuration.mainQueue ? configuration.mainQueue : MainQueue::sharedPointer()),
      indexFile_(makeIndexFile(indexURL_, health_, clock)),
      indexQueue_(std::make_unique<SerialQueue>("com.korrin.lumetra.recording.index")) {
    playbackPacing = PlaybackPacing::system();
    // Playback then runs on the same clock as the frame times, which also lets a configured clock
    // drive both.
    playbackPacing.now = monotonicNow_;
}

// The worker looks at the stop request before each file it probes, so a probe already running is
// completed before the jthread can be joined.
RecordingStore::~RecordingStore() {
    recoveryWorker_.request_stop();
}

std::filesystem::path RecordingStore::defaultRecordingsDirectory() {
    return AppStorage::moviesDirectory("Lumetra");
}

std::filesystem::path RecordingStore::defaultLegacyRecordingsDirectory() {
    static const auto folder = AppStorage::applicationSupportDirectory() / "Lumetra" / "Recordings";
    return folder;
}

// The returned file is shared because the save jobs on the index queue hold it too, and may run
// after the caller has moved on. Both the store's own index and the legacy one are opened this
// way.
std::shared_ptr<RecordingStore::IndexFile> RecordingStore::makeIndexFile(
    const std::filesystem::path& url, std::shared_ptr<PersistenceHealth> health, WallClock now) {
    const auto& settings = PersistedPayloads::recordingsIndex();
    return std::make_shared<IndexFile>(
        settings, std::make_shared<FilePersistedBlobStorage>(url, settings.ownerOnly),
        std::move(now), std::move(health));
}

// Accepts a name that stays directly inside the folder once appended to it: "clip.mp4" passes,
// while "", "..", "a/clip.mp4" and "/clip.mp4" do not. An absolute name would replace the folder
// altogether in path's operator/, and a NUL would cut the name short in system calls.
bool RecordingStore::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> RecordingStore::fileURL(const Recording& recording) const {
    return fileURL(recording.fileName);
}

// Index rows come from a file on disk, so a name is checked before it becomes a path. Callers
// treat nullopt as a row without a usable file and touch nothing on disk for it.
std::optional<std::filesystem::path> RecordingStore::fileURL(std::string_view fileName) const {
    if (!isPlainFileName(fileName)) {
        return std::nullopt;
    }
    return recordingsDirectory_ / std::string(fileName);
}

// MARK: probes

std::optional<Recording> RecordingStore::recoverRecording(const std::filesystem::path& file,
                                                          const WallClock& now) {
    // Builds a row for a clip that the index does not list, from what the file itself tells. A
    // file the probe cannot read gives nullopt and stays unlisted. The method is static and takes
    // the clock as an argument, so the recovery worker can run it without touching the store.
    auto media = MP4FileProbe::probe(file);
    if (!media) {
        return std::nullopt;
    }
    const auto status = fileStatus(file);
    Recording row;
    // A file whose stem is a UUID keeps that identifier; any other name gets a random one.
    row.id = UUID::parse(file.stem().string()).value_or(UUID::random());
    row.fileName = file.filename().string();
    row.target = RecordingTarget::output();
    row.displayLabel = "Recovered Clip";
    // The start is the best time on hand: the file's creation, else its last modification, else
    // the present moment. Some file systems report no creation time.
    if (status && status->birthTime) {
        row.startedAt = *status->birthTime;
    } else if (status && status->modificationTime) {
        row.startedAt = *status->modificationTime;
    } else {
        row.startedAt = now ? now() : systemNow();
    }
    row.durationSeconds = media->durationSeconds;
    row.width = media->width;
    row.height = media->height;
    row.sizeBytes = status ? status->sizeBytes : 0;
    return row;
}

// Asks for the free bytes at the folder and, when that gives nothing, at its parents one by one,
// so a folder that does not exist yet can still be answered by an ancestor. For /a/b/c the order
// is /a/b/c, /a/b, /a and /. Callers read nullopt as unknown, not as full.
std::optional<std::int64_t> RecordingStore::systemAvailableCapacity(
    const std::filesystem::path& folder) {
    std::error_code error;
    auto path = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    // A normalised "/a/b/" keeps its trailing slash and has an empty file name; its parent_path is
    // "/a/b". Without this step the first move upwards would ask about the same folder again. The
    // root has no relative path and is left as it is.
    if (path.has_relative_path() && path.filename().empty()) {
        path = path.parent_path();
    }
    constexpr int kQueries = 6;
    for (int query = 0; query < kQueries; ++query) {
        if (auto available = volumeAvailableBytes(path)) {
            return available;
        }
        auto parent = path.parent_path();
        // The parent of the root is the root itself, so this ends the climb when no level has
        // answered.
        if (parent == path) {
            return std::nullopt;
        }
        path = std::move(parent);
    }
    return std::nullopt;
}

// Opening alone is not enough: the folder counts as reachable once an entry can be read or the
// listing ends without an error.
bool RecordingStore::systemDirectoryIsReachable(const std::filesystem::path& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on failure, and leaves errno unchanged at the end.
    // Clearing errno first is what tells the two apart.
    errno = 0;
    const bool listed = ::readdir(directory) != nullptr || errno == 0;
    ::closedir(directory);
    return listed;
}

// MARK: derived views

std::vector<ActiveRecordingStatus> RecordingStore::activeRecordings() const {
    return activeRecordings(sessions_);
}

// The static overloads that take a Writers map hold the logic and the members pass sessions_, so
// the results depend on their argument alone.
std::vector<ActiveRecordingStatus> RecordingStore::activeRecordings(const Writers& writers) {
    std::vector<ActiveRecordingStatus> statuses;
    statuses.reserve(writers.size());
    for (const auto& [target, writer] : writers) {
        statuses.push_back({target, writer->displayLabel(), writer->startedAt()});
    }
    ActiveRecordingStatus::sortLikeActiveList(statuses);
    return statuses;
}

std::vector<RecordingSessionGroup> RecordingStore::sessionGroups() const {
    return RecordingSessionGroup::groups(recordings_);
}

// These are the rows that RecordingSessionGroup::groups skips, so together the two views cover the
// whole list without overlap.
std::vector<Recording> RecordingStore::standaloneRecordings() const {
    std::vector<Recording> rows;
    std::copy_if(recordings_.begin(), recordings_.end(), std::back_inserter(rows),
                 [](const Recording& row) { return !row.sessionID; });
    return rows;
}

// publishChange() comes before the assignment, as it does in setRecordings and setLastError:
// whatever it runs at once still sees the old value. An equal map is not announced.
void RecordingStore::setRecordingFailures(std::map<RecordingTarget, std::string> failures) {
    if (failures == recordingFailures_) {
        return;
    }
    publishChange();
    recordingFailures_ = std::move(failures);
}

std::vector<RecordingStore::RecordingLiveStatus> RecordingStore::activeRecordingLiveStatuses()
    const {
    return activeRecordingLiveStatuses(sessions_);
}

std::vector<RecordingStore::RecordingLiveStatus> RecordingStore::activeRecordingLiveStatuses(
    const Writers& writers) {
    std::vector<RecordingLiveStatus> statuses;
    statuses.reserve(writers.size());
    for (const auto& [target, writer] : writers) {
        // The size is read from disk at each call, so it grows while the clip is written. A file
        // whose status cannot be read counts as 0 bytes.
        const auto status = fileStatus(writer->fileURL());
        statuses.push_back({target, writer->displayLabel(), writer->startedAt(),
                            status ? status->sizeBytes : 0, writer->fileURL()});
    }
    ActiveRecordingStatus::sortLikeActiveList(statuses);
    return statuses;
}

std::vector<RecordingStore::RecordingDiagnosticsLine> RecordingStore::activeRecordingDiagnostics()
    const {
    return activeRecordingDiagnostics(sessions_);
}

std::vector<RecordingStore::RecordingDiagnosticsLine> RecordingStore::activeRecordingDiagnostics(
    const Writers& writers) {
    std::vector<RecordingDiagnosticsLine> lines;
    lines.reserve(writers.size());
    for (const auto& [target, writer] : writers) {
        lines.push_back({writer->displayLabel(), writer->droppedFrameCount()});
    }
    return lines;
}

std::optional<std::string> RecordingStore::recordingAlertSummary() const {
    return recordingAlertSummary(recordingFailures_, lowDiskWarning_);
}

// Joins the failures and the disk warning into one line, or gives nullopt when there is nothing to
// report. With one failure "disk error" on a target named Cam 1 and a warning "Low disk space",
// the result is "Cam 1: disk error; Low disk space".
std::optional<std::string> RecordingStore::recordingAlertSummary(
    const std::map<RecordingTarget, std::string>& failures,
    const std::optional<std::string>& lowDiskWarning) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [target, text] : failures) {
        entries.emplace_back(target.key(), target.name() + ": " + text);
    }
    // Ordered by the target's key rather than by the finished text, so an entry does not change
    // place when its message does. The disk warning is appended after the sort and therefore comes
    // last.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& entry : entries) {
        lines.push_back(std::move(entry.second));
    }
    if (lowDiskWarning) {
        lines.push_back(*lowDiskWarning);
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string summary;
    for (const auto& line : lines) {
        if (!summary.empty()) {
            summary += "; ";
        }
        summary += line;
    }
    return summary;
}

bool RecordingStore::outputRecordingHasAudioTrack() const {
    return outputRecordingHasAudioTrack(sessions_);
}

bool RecordingStore::outputRecordingHasAudioTrack(const Writers& writers) {
    auto output = writers.find(RecordingTarget::output());
    return output != writers.end() && output->second->audioFormat().has_value();
}

// MARK: the folder and the index

void RecordingStore::setRecordings(std::vector<Recording> rows) {
    if (rows == recordings_) {
        return;
    }
    publishChange();
    recordings_ = std::move(rows);
}

void RecordingStore::saveIndex() {
    // The job takes its own copy of the rows and a share of the file, so later edits to
    // recordings_ cannot reach it. The queue is serial: with two saves queued, the newer list is
    // written last and remains.
    indexQueue_->async([file = indexFile_, rows = recordings_] { file->save(rows); });
}

// saveIndex() returns before anything is written, so code that needs the index on disk has to call
// this afterwards.
void RecordingStore::flushIndexWrites() {
    indexQueue_->drain();
}

// Brings clips and index rows from the former folder into the current one. It returns early when
// the folder is missing or holds neither rows nor clips, which makes it cheap to run at every
// start. Clips are moved without replacing existing files, and rows are merged by file name.
void RecordingStore::migrateLegacyRecordingsIfNeeded(const std::filesystem::path& legacy) {
    std::error_code error;
    if (!std::filesystem::is_directory(legacy, error)) {
        return;
    }
    auto legacyIndex = makeIndexFile(legacy / "index.json", health_, clock);
    auto legacyLoad = legacyIndex->load();
    using Kind = IndexFile::LoadResult::Kind;
    // A newer schema counts as undecodable when it yields no rows at all. The legacy index is then
    // kept further down instead of being removed.
    const bool legacyUndecodable =
        legacyLoad.kind() == Kind::corrupt ||
        (legacyLoad.kind() == Kind::newerSchema && !legacyLoad.value().has_value());
    const std::vector<Recording> legacyRows = rowsOf(legacyLoad).value_or(std::vector<Recording>{});

    // The names are collected before the first move, because changing a directory during its own
    // iteration leaves it open which entries the iterator still reports.
    std::vector<std::filesystem::path> clips;
    for (std::filesystem::directory_iterator it(legacy, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        if (hasMP4Extension(it->path()) && it->is_regular_file(kindError)) {
            clips.push_back(it->path());
        }
    }
    if (legacyRows.empty() && clips.empty()) {
        return;
    }
    (void)makeDirectories(recordingsDirectory_);

    std::int64_t moved = 0;
    for (const auto& clip : clips) {
        const auto destination = recordingsDirectory_ / clip.filename();
        // A file of the same name in the new folder wins, and the legacy clip stays where it is.
        if (fileExists(destination)) {
            continue;
        }
        // EEXIST means that the destination appeared after the check above. This is the same case
        // as a name already taken, so it is not logged as an error.
        if (auto result = moveFileWithoutReplacing(clip, destination)) {
            ++moved;
        } else if (result.error().code != EEXIST) {
            Log::recording.error("Legacy recording migration: failed to move {} \u2014 {}",
                                 clip.filename().string(), result.error().description());
        }
    }

    if (!legacyRows.empty()) {
        auto currentLoad = indexFile_->load();
        std::vector<Recording> rows;
        if (currentLoad.kind() == Kind::loaded) {
            rows = std::move(*currentLoad.value());
        }
        std::unordered_set<std::string> listed;
        for (const auto& row : rows) {
            listed.insert(row.fileName);
        }
        std::size_t unusable = 0;
        bool added = false;
        for (const auto& row : legacyRows) {
            if (!isPlainFileName(row.fileName)) {
                ++unusable;
                continue;
            }
            // insert() reports false for a name already present. The current index therefore wins
            // over the legacy one, and of two legacy rows with one file name the first is kept.
            if (listed.insert(row.fileName).second) {
                rows.push_back(row);
                added = true;
            }
        }
        if (unusable > 0) {
            Log::recording.error(
                "Legacy recording migration: {} row(s) of the legacy index.json name a file "
                "outside its folder; not merged",
                unusable);
        }
        // Saved directly rather than through saveIndex(), because loadIndex() reads the file next
        // and has to find the merged rows there.
        if (added) {
            indexFile_->save(rows);
        }
    }

    if (legacyUndecodable) {
        Log::recording.error(
            "Legacy recording migration: legacy index.json undecodable; quarantined and left "
            "in place");
    } else {
        // With the legacy index gone, its rows are not merged again at the next start.
        std::filesystem::remove(legacy / "index.json", error);
    }
    Log::recording.info(
        "Legacy recording migration: moved {} clip(s), merged {} index row(s) from {}", moved,
        legacyRows.size(), legacy.string());
}

// Loads the index, drops rows that have no usable file, publishes the rest newest first and starts
// the search for unlisted clips. A corrupt index leads to an empty list, which the search then
// refills from the files that can still be probed.
void RecordingStore::loadIndex() {
    auto result = indexFile_->load();
    using Kind = IndexFile::LoadResult::Kind;
    std::vector<Recording> loaded;
    if (auto rows = rowsOf(result)) {
        loaded = std::move(*rows);
    } else if (result.kind() == Kind::corrupt) {
        const auto& failure = *result.failure();
        Log::recording.error("[Recording] index.json undecodable ({}); quarantined as {}",
                             failure.reason, failure.quarantinedAs.value_or("(not preserved)"));
    }

    std::vector<Recording> kept;
    // When the folder cannot be read, for instance on a volume that is not mounted, every file
    // would look missing. The rows are then kept as they are, so that the index is not emptied for
    // that reason.
    if (directoryIsReachable_(recordingsDirectory_)) {
        std::size_t unusable = 0;
        for (const auto& row : loaded) {
            auto file = fileURL(row);
            if (!file) {
                ++unusable;
            } else if (isRecordingFile(*file)) {
                kept.push_back(row);
            }
        }
        if (unusable > 0) {
            Log::recording.error(
                "[Recording] index.json lists {} row(s) whose file name is not a plain name in "
                "the recordings folder; dropped",
                unusable);
        }
    } else {
        Log::recording.error(
            "[Recording] recordings directory unreachable; keeping index rows untouched");
        kept = loaded;
    }
    stableSortNewestFirst(kept);
    setRecordings(std::move(kept));
    // The index is rewritten when rows were dropped: of 10 loaded rows with 2 files missing, 8
    // remain and are saved. An unreachable folder or a corrupt index leaves both sizes equal, and
    // nothing is written.
    if (recordings_.size() != loaded.size()) {
        saveIndex();
    }

    std::unordered_set<std::string> names;
    for (const auto& row : recordings_) {
        names.insert(row.fileName);
    }
    recoverOrphansInBackground(std::move(names));
}

// The row goes by its identifier and its file by name. A name that is not plain touches nothing on
// disk, but the row is still removed; a file that is already gone is no error.
void RecordingStore::deleteRecording(const Recording& recording) {
    std::error_code error;
    if (auto file = fileURL(recording)) {
        std::filesystem::remove(*file, error);
    }
    auto rows = recordings_;
    std::erase_if(rows, [&](const Recording& row) { return row.id == recording.id; });
    setRecordings(std::move(rows));
    saveIndex();
}

void RecordingStore::deleteSession(const RecordingSessionGroup& group) {
    // The identifiers are collected up front, and the rows removed at the end are matched against
    // them, so a clip of the session that is missing from the group passed in stays listed.
    std::set<UUID> ids;
    for (const auto& row : group.recordings) {
        ids.insert(row.id);
    }
    // Playback is stopped before the files are removed, so the player is not left reading a clip
    // that is being deleted.
    if (stopPlaybackOfDeletedSession) {
        stopPlaybackOfDeletedSession(group);
    }
    std::error_code error;
    for (const auto& row : group.recordings) {
        if (auto file = fileURL(row)) {
            std::filesystem::remove(*file, error);
        }
    }
    removeTelemetryFiles(group.id);
    auto rows = recordings_;
    std::erase_if(rows, [&](const Recording& row) { return ids.contains(row.id); });
    setRecordings(std::move(rows));
    saveIndex();
}

void RecordingStore::removeTelemetryFiles(const UUID& sessionID) {
    // A session's telemetry files are its stem ("<start>_session-<8 hex>") and one of the two
    // suffixes; two sessions whose identifiers share their first 32 bits would match each
    // other's. The removal runs on the telemetry queue behind every write queued before it, so
    // a report still queued for a session that has just ended cannot come back as an orphan.
    SessionTelemetryRecorder::sharedIOQueue().async(
        [folder = recordingsDirectory_,
         marker = "_session-" + sessionID.string().substr(0, 8) + "_"] {
            std::error_code error;
            // Names are gathered first and removed afterwards, because removing entries during the
            // iteration leaves it unspecified what the iterator still returns.
            std::vector<std::filesystem::path> doomed;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
                 it.increment(error)) {
                const std::string name = it->path().filename().string();
                // For an identifier starting with 1a2b3c4d, a name ending in
                // "_session-1a2b3c4d_perf.jsonl" matches: the underscore after the eight digits
                // belongs to the marker and to the suffix at once. Clips do not end in either
                // suffix and are left alone.
                if (name.find(marker) != std::string::npos &&
                    (name.ends_with("_perf.jsonl") || name.ends_with("_report.json"))) {
                    doomed.push_back(it->path());
                }
            }
            for (const auto& file : doomed) {
                std::filesystem::remove(file, error);
            }
        });
}

// MARK: recovery of unlisted files

void RecordingStore::recoverOrphansInBackground(std::unordered_set<std::string> indexedNames) {
    // Lists and probes on a thread of its own, since opening many media files would hold up the
    // main queue. The thread works on copies and a weak pointer. Assigning a new jthread stops and
    // joins an earlier one, so a second load waits for the first search to end.
    recoveryWorker_ = std::jthread([weak = weak_from_this(), folder = recordingsDirectory_,
                                    names = std::move(indexedNames), queue = mainQueue_,
                                    now = clock](std::stop_token stop) {
        std::vector<std::filesystem::path> candidates;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const auto& path = it->path();
            const std::string name = path.filename().string();
            // Hidden files, files without the .mp4 extension, listed names and anything but a
            // regular file are skipped. The names are those known when the load ended, so
            // publishRecovered() checks them again against the current state.
            if (name.starts_with(".") || !hasMP4Extension(path) || names.contains(name) ||
                !isRecordingFile(path)) {
                continue;
            }
            candidates.push_back(path);
        }
        std::vector<Recording> rows;
        for (const auto& path : candidates) {
            if (stop.stop_requested()) {
                return;
            }
            if (auto row = recoverRecording(path, now)) {
                rows.push_back(std::move(*row));
            }
        }
        if (!rows.empty()) {
            // The rows travel back to the main queue, where the list is changed. If the search
            // finds nothing, nothing is posted and no index is written.
            queue->post(weak, [rows = std::move(rows)](RecordingStore& store) mutable {
                store.publishRecovered(std::move(rows));
            });
        }
    });
}

void RecordingStore::waitForRecovery() {
    // Joining waits for the probing, not for the result: the rows found are posted to the main
    // queue and appear once that job has run. The joinable() test makes a second call harmless.
    if (recoveryWorker_.joinable()) {
        recoveryWorker_.join();
    }
}

// Merges the recovered rows on the main queue. Time has passed since the folder was listed, so a
// file may by now have its own row, belong to a writer or have been deleted, and each of these is
// checked again.
void RecordingStore::publishRecovered(std::vector<Recording> rows) {
    std::unordered_set<std::string> taken;
    for (const auto& row : recordings_) {
        taken.insert(row.fileName);
    }
    // A file still being written, or finishing, gets its own row when it is done.
    for (const auto& [target, writer] : sessions_) {
        taken.insert(writer->fileURL().filename().string());
    }
    for (const auto& [id, writer] : finishingSessions_) {
        taken.insert(writer->fileURL().filename().string());
    }
    std::vector<Recording> fresh;
    for (auto& row : rows) {
        auto file = fileURL(row);
        if (file && !taken.contains(row.fileName) && isRecordingFile(*file)) {
            // The name is recorded before the row is moved from, and this also refuses a second
            // recovered row with the same file name.
            taken.insert(row.fileName);
            fresh.push_back(std::move(row));
        }
    }
    if (fresh.empty()) {
        return;
    }
    // The rows are added to a copy that is sorted once, so observers get one change however many
    // clips were recovered.
    auto all = recordings_;
    all.insert(all.end(), std::make_move_iterator(fresh.begin()),
               std::make_move_iterator(fresh.end()));
    stableSortNewestFirst(all);
    setRecordings(std::move(all));
    saveIndex();
}

// MARK: targets and sessions

namespace {

// Counts in units of 1024³ bytes, so 2147483648 reads "2.0 GB" here, whereas byteCountText(), with
// its decimal units, gives "2.15 GB".
std::string gigabytes(std::int64_t bytes) {
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1073741824.0);
}

}  // namespace

// Formats seconds as hours, minutes and seconds: 3725.4 is rounded to 3725 and becomes "1:02:05".
// NaN, infinity and negative values count as 0.
std::string RecordingStore::eventLogDuration(double seconds) {
    double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || rounded < 0) {
        rounded = 0;
    }
    // The cap keeps the conversion in range, since casting a double beyond the limits of int64_t
    // is undefined.
    const auto total = static_cast<std::int64_t>(
        std::min(rounded, static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)));
    return fmt::format("{}:{:02}:{:02}", total / 3600, (total % 3600) / 60, total % 60);
}

// Decimal units with more digits as the size grows: 12345678 gives "12.3 MB" and 2500000000 gives
// "2.50 GB". A negative count is treated as 0 and reads "0 KB".
std::string RecordingStore::byteCountText(std::int64_t bytes) {
    const double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
    if (value < 1e6) {
        // The file style shows at least "1 KB" for anything above nothing.
        const double kb = value / 1e3;
        return fmt::format("{:.0f} KB", value > 0 ? std::max(1.0, kb) : 0.0);
    }
    if (value < 1e9) {
        return fmt::format("{:.1f} MB", value / 1e6);
    }
    if (value < 1e12) {
        return fmt::format("{:.2f} GB", value / 1e9);
    }
    return fmt::format("{:.2f} TB", value / 1e12);
}

void RecordingStore::setLastError(std::optional<std::string> text) {
    if (text != lastError_) {
        publishChange();
        lastError_ = std::move(text);
    }
}

// start() and detachWriter() call this last, so a listener finds sessions_, activeTargets_ and the
// session maps already in agreement.
void RecordingStore::publishTargets() {
    activeTargetsChanged_.emit();
}

bool RecordingStore::isRecordingCamera(std::string_view identity) const {
    return activeTargets_.contains(RecordingTarget::camera(std::string(identity)));
}

// Opens a writer for a target that is not recording. False means that the target already records
// or that the disk is below the floor; lastError_ is set in the second case alone. On success
// sessions_ and activeTargets_ both hold the target, and detachWriter() removes it from both.
bool RecordingStore::start(const RecordingTarget& target, const std::string& displayLabel,
                           std::optional<UUID> sessionID, std::optional<double> timelineOrigin,
                           std::optional<PixelSize> canvasHint) {
    if (activeTargets_.contains(target)) {
        return false;
    }
    // An unknown free space does not stop a recording from starting; the refusal needs a measured
    // value below the floor.
    if (auto free = availableCapacity(recordingsDirectory_); free && *free < freeSpaceFloorBytes) {
        const std::string text = "Not enough free disk space to record: " + gigabytes(*free) +
                                 " available, " + gigabytes(freeSpaceFloorBytes) +
                                 " required. Free up space and try again.";
        setLastError(text);
        Log::recording.error("[Recording] start refused for {}: {}", target.name(), text);
        return false;
    }
    publishChange();
    recordingFailures_.erase(target);
    // The first recording after a pause starts with a clean disk state: the warning can be raised
    // again, and the first frame triggers a check because no earlier check time is left.
    if (activeTargets_.empty()) {
        lowDiskWarned_ = false;
        lowDiskWarning_.reset();
        lastFreeSpaceCheck_.reset();
    }
    RecordingSession::Configuration configuration;
    // The identifier is chosen here, before onFailure is built, because that callback captures it.
    // handleWriterFailure() uses it to recognise a report from a writer that has since been
    // replaced.
    configuration.id = UUID::random();
    configuration.target = target;
    if (!target.isOutput()) {
        configuration.displayLabel = RecordingLabel::camera(displayLabel, target.identity());
    } else {
        configuration.displayLabel = displayLabel;
        configuration.audioFormat = programAudioFormat ? programAudioFormat() : std::nullopt;
    }
    configuration.directory = recordingsDirectory_;
    configuration.sessionID = sessionID;
    configuration.fragmentInterval = 2;
    configuration.timelineOrigin = timelineOrigin;
    configuration.canvasHint = canvasHint;
    configuration.mainQueue = mainQueue_;
    configuration.clock = clock;
    // The writer may report from another thread, so the report is posted to the main queue. The
    // weak pointer avoids a cycle, since the store holds the writer and the writer holds this
    // callback.
    configuration.onFailure = [weak = weak_from_this(), queue = mainQueue_, target,
                               writerID = configuration.id](const RecordingError& error) {
        queue->post(weak, [target, writerID, error](RecordingStore& store) {
            store.handleWriterFailure(target, writerID, error);
        });
    };
    auto writer = makeWriter ? makeWriter(std::move(configuration))
                             : RecordingSession::make(std::move(configuration));
    sessions_[target] = writer;
    activeTargets_.insert(target);
    eventLog_->record("recording", "recording started: " + writer->displayLabel() + " \u2192 " +
                                       writer->fileURL().filename().string());
    if (!target.isOutput()) {
        // Must follow the insertion into activeTargets_, which updateAbsenceTimer() reads to
        // decide whether a camera is recording.
        updateAbsenceTimer();
        if (onCameraTargetsChanged) {
            onCameraTargetsChanged();
        }
    } else {
        activeOutputSessionBox_.set(writer);
    }
    publishTargets();
    return true;
}

void RecordingStore::toggleCameraRecording(const std::string& identity,
                                           const std::string& displayLabel,
                                           std::optional<PixelSize> canvasHint) {
    if (isRecordingCamera(identity)) {
        stop(RecordingTarget::camera(identity));
    } else {
        // Without a session identifier or a common origin, the clip stands alone unless a later
        // startRecordingSession() adopts the target.
        start(RecordingTarget::camera(identity), displayLabel, std::nullopt, std::nullopt,
              canvasHint);
    }
}

// Starts the targets as one session and returns its identifier, or nullopt when no target could
// join. A target that is refused does not undo the others, so the session may be smaller than
// requested.
std::optional<UUID> RecordingStore::startRecordingSession(
    const std::vector<RecordingCameraEntry>& cameras, bool includeOutput,
    const std::map<std::string, PixelSize>& canvasHints) {
    if (cameras.empty() && !includeOutput) {
        return std::nullopt;
    }
    const UUID sessionID = UUID::random();
    // One origin is taken for all members, so that their clips share a timeline even though the
    // writers are created one after another.
    const double origin = monotonicNow_();
    std::set<RecordingTarget> members;
    auto join = [&](const RecordingTarget& target, const std::string& label,
                    std::optional<PixelSize> hint) {
        // A target that records on its own is adopted; one that records for another running
        // session stays there, or that session would never end nor write its report.
        const bool wasActive = activeTargets_.contains(target);
        if (wasActive && sessionIDByTarget_.contains(target) &&
            sessionIDByTarget_.at(target) != sessionID) {
            return;
        }
        // start() is false both for a refusal and for a target already recording, and wasActive
        // separates the two. An idle camera joins because start() is true, one recording on its
        // own joins because wasActive is true, and one refused for lack of disk space has both
        // false and stays out.
        if (start(target, label, sessionID, origin, hint) || wasActive) {
            sessionIDByTarget_[target] = sessionID;
            members.insert(target);
        }
    };
    for (const auto& camera : cameras) {
        const auto hint = canvasHints.find(camera.identity);
        join(RecordingTarget::camera(camera.identity), camera.displayLabel,
             hint == canvasHints.end() ? std::nullopt : std::optional(hint->second));
    }
    if (includeOutput) {
        join(RecordingTarget::output(), "Output", std::nullopt);
    }
    // Nothing has been registered for the session at this point, so no telemetry is started for a
    // session without members.
    if (members.empty()) {
        return std::nullopt;
    }
    publishChange();
    targetsBySessionID_[sessionID] = std::move(members);
    activeRecordingSessions_.insert(sessionID);
    startTelemetry(sessionID);
    return sessionID;
}

std::optional<std::string> RecordingStore::startSession(
    const std::vector<RecordingCameraEntry>& cameras, bool includeOutput,
    const CanvasHints& canvasHints) {
    std::map<std::string, PixelSize> hints;
    for (const auto& [identity, size] : canvasHints) {
        // Sizes are rounded to whole pixels, so 1919.6 by 1080.2 becomes 1920 by 1080.
        hints[identity] = PixelSize{static_cast<int>(std::lround(size.width)),
                                    static_cast<int>(std::lround(size.height))};
    }
    auto sessionID = startRecordingSession(cameras, includeOutput, hints);
    return sessionID ? std::optional(sessionID->string()) : std::nullopt;
}

void RecordingStore::stopAll() {
    // A copy is needed, because stop() erases each target from activeTargets_ through
    // detachWriter() and would invalidate the iteration.
    const auto targets = activeTargets_;
    for (const auto& target : targets) {
        stop(target);
    }
}

// Takes a target out of its session and ends the session when it was the last member. The
// telemetry recorder goes to the caller and is also filed under the writer, because the clip's
// result arrives after the target has left. A target without a session changes nothing, and
// telemetryOut then keeps its value.
void RecordingStore::leaveSession(const RecordingTarget& target, const UUID& writerID,
                                  std::shared_ptr<SessionTelemetryRecorder>* telemetryOut) {
    auto found = sessionIDByTarget_.find(target);
    if (found == sessionIDByTarget_.end()) {
        return;
    }
    // Copied before the erase, which invalidates found.
    const UUID sessionID = found->second;
    sessionIDByTarget_.erase(found);
    std::shared_ptr<SessionTelemetryRecorder> telemetry;
    if (auto t = telemetryBySessionID_.find(sessionID); t != telemetryBySessionID_.end()) {
        telemetry = t->second;
        // The writer is registered as pending before markEnded() can run below, so the recorder
        // already knows that a result is still to come when the session ends.
        telemetry->addPendingMember(writerID);
        telemetryByWriterID_[writerID] = telemetry;
    }
    if (telemetryOut) {
        *telemetryOut = telemetry;
    }
    auto members = targetsBySessionID_.find(sessionID);
    if (members == targetsBySessionID_.end()) {
        return;
    }
    members->second.erase(target);
    // With members A and B, stopping A leaves the session running and stopping B ends it.
    if (members->second.empty()) {
        publishChange();
        targetsBySessionID_.erase(members);
        activeRecordingSessions_.erase(sessionID);
        if (telemetry) {
            telemetry->markEnded();
        }
    }
}

// The part of stopping that the normal and the blocking path share: it removes the target from the
// live state but does not finish the writer, which is left to the caller. found must be a valid
// iterator into sessions_ and is invalid afterwards.
void RecordingStore::detachWriter(Writers::iterator found,
                                  std::shared_ptr<SessionTelemetryRecorder>* telemetry) {
    // Target and writer are copied because erasing the entry destroys both the key and the store's
    // reference to the writer.
    const RecordingTarget target = found->first;
    auto writer = found->second;
    publishChange();
    sessions_.erase(found);
    // Has to come before the two erases below, as it reads the time of the camera's last frame,
    // and before the caller finishes the writer, as it may still append to it.
    appendStopBlackIfAbsent(target, *writer);
    lastCameraFrameAt_.erase(target);
    lastBlackFrameAt_.erase(target);
    if (target.isOutput()) {
        activeOutputSessionBox_.set(nullptr);
    }
    leaveSession(target, writer->id(), telemetry);
    // updateAbsenceTimer() reads activeTargets_, so the target leaves that set first; the timer
    // then stops with the last camera.
    activeTargets_.erase(target);
    if (!target.isOutput()) {
        updateAbsenceTimer();
        if (onCameraTargetsChanged) {
            onCameraTargetsChanged();
        }
    }
    publishTargets();
}

// Stands in for a clip whose writer has not answered in time. Its start is that of the session,
// while duration, size and dimensions stay at their defaults. It is passed to the telemetry alone
// and does not enter recordings_.
Recording RecordingStore::placeholderRecording(const RecordingSession& writer,
                                               const SessionTelemetryRecorder& telemetry) {
    Recording placeholder;
    placeholder.id = writer.id();
    placeholder.fileName = writer.fileURL().filename().string();
    placeholder.target = writer.target();
    placeholder.displayLabel = writer.displayLabel();
    placeholder.startedAt = telemetry.startedAt();
    placeholder.sessionID = telemetry.sessionID();
    return placeholder;
}

// One clip can be reported twice at quit, by the flush and by the ordinary finish callback. The
// identifier decides: the second report returns false, adds no row and writes no second stop
// event. Saving the index is left to the caller.
bool RecordingStore::insertRowIfNew(const Recording& row) {
    const bool listed = std::any_of(recordings_.begin(), recordings_.end(),
                                    [&](const Recording& r) { return r.id == row.id; });
    if (listed) {
        return false;
    }
    auto rows = recordings_;
    // A new row goes to the front without a sort; the order by start is restored by the next sort
    // in loadIndex() or publishRecovered().
    rows.insert(rows.begin(), row);
    setRecordings(std::move(rows));
    recordStopEvent(row);
    return true;
}

// Stopping a target that is not recording does nothing. The clip is not listed on return: the row
// follows when the writer has finished and handleFinishResult() has run on the main queue.
void RecordingStore::stop(const RecordingTarget& target) {
    auto found = sessions_.find(target);
    if (found == sessions_.end()) {
        return;
    }
    auto writer = found->second;
    std::shared_ptr<SessionTelemetryRecorder> telemetry;
    detachWriter(found, &telemetry);
    // Keeps the finishing writer known to the store, so that publishRecovered() does not take its
    // file for an orphan and a flush at quit can wait for it.
    finishingSessions_[writer->id()] = writer;
    // The callback holds the writer itself, because handleFinishResult() still reads its error and
    // its frame counts after the writer has left the store's maps.
    writer->finish([weak = weak_from_this(), queue = mainQueue_, writerID = writer->id(), telemetry,
                    writer, target](std::optional<Recording> result) mutable {
        queue->post(weak, [=](RecordingStore& store) mutable {
            store.handleFinishResult(writerID, target, telemetry, writer, std::move(result));
        });
    });
}

void RecordingStore::recordStopEvent(const Recording& row) {
    eventLog_->record("recording", "recording stopped: " + row.fileName + " " +
                                       byteCountText(row.sizeBytes) + " " +
                                       eventLogDuration(row.durationSeconds));
}

// Receives the end of an ordinary stop on the main queue. A missing result is a failure or a clip
// without frames, depending on the writer's error. A result is listed and saved, even when the
// clip was cut short.
void RecordingStore::handleFinishResult(const UUID& writerID, const RecordingTarget& target,
                                        std::shared_ptr<SessionTelemetryRecorder> telemetry,
                                        std::shared_ptr<RecordingSession> writer,
                                        std::optional<Recording> result) {
    auto finishing = finishingSessions_.find(writerID);
    // False when the flush at quit has already dealt with this writer; its error is then not
    // reported a second time.
    const bool stillThere = finishing != finishingSessions_.end();
    if (stillThere) {
        finishingSessions_.erase(finishing);
    }
    const auto error = writer->lastError();
    if (!result && stillThere) {
        if (error) {
            const auto description = error->localizedDescription();
            setLastError("Recording failed for " + target.name() + ": " + description);
            publishChange();
            recordingFailures_[target] = description;
            eventLog_->record("recording", "recording failed: " + writer->displayLabel() + ": " +
                                               RecordingFailureMessage::text(*error));
        } else {
            setLastError("Recording produced no frames for " + target.name() + ".");
            eventLog_->record("recording",
                              "recording failed: " + writer->displayLabel() + ": no frames");
        }
    }
    if (result) {
        // A truncated clip is kept and its failure reported as well, unless one is already noted
        // for the target, as after handleWriterFailure() or the disk guard. An absent flag counts
        // as not truncated.
        if (result->truncated.value_or(false) && stillThere && error &&
            !recordingFailures_.contains(target)) {
            const auto description = error->localizedDescription();
            setLastError("Recording failed for " + target.name() + ": " + description);
            publishChange();
            recordingFailures_[target] = description;
        }
        insertRowIfNew(*result);
        saveIndex();
    }
    if (telemetry) {
        telemetry->settleMember(writerID, result, writer->framesWrittenBox().get(),
                                writer->droppedFrameCountBox().get(), std::nullopt,
                                writer->frameCounts());
    }
    // Once settled here, the writer must not be found by applyTerminationFlush(), which would
    // settle it again.
    telemetryByWriterID_.erase(writerID);
}

void RecordingStore::handleWriterFailure(const RecordingTarget& target, const UUID& writerID,
                                         const RecordingError& error) {
    auto found = sessions_.find(target);
    // The report was posted and may arrive late. If the target has been stopped, or stopped and
    // started again with a new writer, the identifier differs and the running recording is left
    // alone.
    if (found == sessions_.end() || found->second->id() != writerID) {
        return;
    }
    const std::string text = RecordingFailureMessage::text(error);
    publishChange();
    // Noted before stop(), so that handleFinishResult() finds an entry for the target and does not
    // replace this text.
    recordingFailures_[target] = text;
    eventLog_->record("recording",
                      "recording failed: " + found->second->displayLabel() + ": " + text);
    setLastError("Recording failed for " + target.name() + ": " + text);
    Log::recording.error("[Recording] {} stopped after writer failure: {}", target.name(), text);
    stop(target);
}

void RecordingStore::startTelemetry(const UUID& sessionID) {
    // The store holds the recorder, so the recorder's callbacks hold the store weakly. Once the
    // store has gone they fall back to the system time and to 0 held frames.
    std::weak_ptr<RecordingStore> weak = weak_from_this();
    auto telemetry = SessionTelemetryRecorder::make(
        sessionID, recordingsDirectory_, perfProvider,
        [weak] {
            auto store = weak.lock();
            return store && store->clock ? store->clock() : systemNow();
        },
        [weak] {
            auto store = weak.lock();
            return store && store->flashGuardHeldFrames ? store->flashGuardHeldFrames()
                                                        : std::int64_t{0};
        },
        mainQueue_);
    // The entry stays beyond the end of the session until the recorder reports completion, since
    // results of its writers may still be on their way.
    telemetry->onCompleted = [weak](const UUID& id) {
        if (auto store = weak.lock()) {
            store->telemetryBySessionID_.erase(id);
        }
    };
    telemetryBySessionID_[sessionID] = telemetry;
    telemetry->startTimer();
}

// MARK: frames and black frames

void RecordingStore::appendCameraFrame(std::string_view identity, const Image& image) {
    // Frames of a camera that is not recording end here, so a caller need not check first.
    auto found = sessions_.find(RecordingTarget::camera(std::string(identity)));
    if (found == sessions_.end()) {
        return;
    }
    const double now = monotonicNow_();
    // Noted before the frame is accepted: a frame dropped because the GPU path is busy still shows
    // that the camera is alive and holds back the black frames.
    lastCameraFrameAt_[found->first] = now;
    auto& writer = found->second;
    if (const auto* cpu = image.cpuPixels()) {
        // The same reading of the clock serves as the frame's time and as the last-seen time.
        writer->append(cpu->pixels, cpu->owner, std::nullopt, now);
    } else if (writer->reserveSnapshot(now) && !(gpuSnapshot && gpuSnapshot(writer, image, now))) {
        writer->dropSnapshot(&FrameCounts::snapshotBusy);
    }
    checkFreeSpaceIfDue();
}

void RecordingStore::appendOutputFrame(const ProgramFrame& frame, std::optional<Size> sourceExtent,
                                       double mediaTime) {
    if (auto found = sessions_.find(RecordingTarget::output()); found != sessions_.end()) {
        std::optional<PixelSize> source;
        if (sourceExtent) {
            source = PixelSize{static_cast<int>(std::lround(sourceExtent->width)),
                               static_cast<int>(std::lround(sourceExtent->height))};
        }
        // The views and the output driver hand over the newest read-back, which may be the
        // one written last.
        if (frame.pixels && frame.pixels == lastOutputPixels_.lock() &&
            frame.tick == lastOutputTick_) {
            found->second->countRepeated();
        } else {
            lastOutputPixels_ = frame.pixels;
            lastOutputTick_ = frame.tick;
            found->second->append(frame.pixels, source, mediaTime);
        }
    }
    // Runs even without an output recording; checkFreeSpaceIfDue() itself returns when no writer
    // exists.
    checkFreeSpaceIfDue();
}

void RecordingStore::appendOutputBlackFrame() {
    if (auto found = sessions_.find(RecordingTarget::output()); found != sessions_.end()) {
        appendBlack(*found->second, monotonicNow_());
    }
    checkFreeSpaceIfDue();
}

// Appends an opaque black frame of the writer's canvas size. While the canvas is unknown or empty
// nothing is written, as there is no size to draw at.
void RecordingStore::appendBlack(RecordingSession& writer, double at) {
    const auto canvas = writer.snapshotCanvas();
    if (!canvas || canvas->isEmpty()) {
        return;
    }
    // One buffer serves all writers until another size is needed. It is then replaced rather than
    // resized, because a writer may still share the old one.
    if (!blackFrame_ || blackFrame_->width() != canvas->width ||
        blackFrame_->height() != canvas->height) {
        auto made = PixelBuffer::make(canvas->width, canvas->height, PixelFormat::rgba);
        if (!made) {
            return;
        }
        auto buffer = std::make_shared<PixelBuffer>(std::move(*made));
        for (int row = 0; row < buffer->height(); ++row) {
            // Rows are addressed through the stride, which may exceed 4 * width. Alpha has to be
            // 255, so clearing the whole buffer to zero would give transparent pixels instead of
            // black ones.
            auto* line = buffer->data() + static_cast<std::ptrdiff_t>(row) * buffer->stride();
            for (int x = 0; x < buffer->width(); ++x) {
                line[4 * x + 0] = 0;
                line[4 * x + 1] = 0;
                line[4 * x + 2] = 0;
                line[4 * x + 3] = 255;
            }
        }
        blackFrame_ = std::move(buffer);
    }
    writer.append(std::shared_ptr<const PixelBuffer>(blackFrame_), std::nullopt, at);
}

// Brings the timer in line with activeTargets_: it runs while at least one camera records. Calling
// it again without a change does nothing, since a running timer is not scheduled anew.
void RecordingStore::updateAbsenceTimer() {
    const bool anyCamera = std::any_of(activeTargets_.begin(), activeTargets_.end(),
                                       [](const RecordingTarget& t) { return !t.isOutput(); });
    if (anyCamera) {
        if (!absenceTimer_.isActive()) {
            absenceTimer_ = mainQueue_->scheduleRepeating(
                absenceTimerPeriod, weak_from_this(),
                [](RecordingStore& store) { store.tickAbsence(store.monotonicNow_()); });
        }
    } else {
        absenceTimer_.cancel();
    }
}

// Feeds black frames to cameras that have gone silent. If silenceBeforeBlack were 2 s and
// blackFrameGap 1 s, a camera last seen at 10 s would get its first black frame on the first tick
// from 12 s on, and the next at least 1 s after that.
void RecordingStore::tickAbsence(double now) {
    for (auto& [target, writer] : sessions_) {
        if (target.isOutput()) {
            continue;
        }
        auto last = lastCameraFrameAt_.find(target);
        // A camera that has not delivered a first frame has no entry and gets no black frames.
        if (last == lastCameraFrameAt_.end() || now - last->second < silenceBeforeBlack) {
            continue;
        }
        if (auto black = lastBlackFrameAt_.find(target);
            black != lastBlackFrameAt_.end() && now - black->second < blackFrameGap) {
            continue;
        }
        lastBlackFrameAt_[target] = now;
        appendBlack(*writer, now);
    }
}

// Gives the clip of a camera that is silent at the stop one more frame at the stop time, so that
// it reaches that moment instead of ending at the last picture. The gap between black frames is
// not considered here.
void RecordingStore::appendStopBlackIfAbsent(const RecordingTarget& target,
                                             RecordingSession& writer) {
    if (target.isOutput()) {
        return;
    }
    if (auto last = lastCameraFrameAt_.find(target); last != lastCameraFrameAt_.end()) {
        const double now = monotonicNow_();
        if (now - last->second >= silenceBeforeBlack) {
            appendBlack(writer, now);
        }
    }
}

void RecordingStore::recordCameraEvent(const CameraEvent& event) {
    // Sessions that have ended but are not complete are still in this map, so they receive the
    // event too.
    for (auto& [id, telemetry] : telemetryBySessionID_) {
        telemetry->recordEvent(event);
    }
}

// MARK: free-space guard

void RecordingStore::checkFreeSpaceIfDue() {
    if (sessions_.empty()) {
        return;
    }
    const double now = monotonicNow_();
    // A clock that has gone backwards would make the difference negative and hold off checks for a
    // long time; the second condition lets the check run in that case.
    if (lastFreeSpaceCheck_ && now - *lastFreeSpaceCheck_ < freeSpaceCheckInterval &&
        now >= *lastFreeSpaceCheck_) {
        return;
    }
    lastFreeSpaceCheck_ = now;
    checkFreeSpace();
}

// Compares the free space with two limits: below the hard floor all recordings are stopped, below
// the higher threshold a warning is raised once. It also refreshes the estimate of the remaining
// time.
void RecordingStore::checkFreeSpace() {
    if (activeTargets_.empty()) {
        if (lowDiskWarned_ || lowDiskWarning_ || capacityEstimate_) {
            publishChange();
        }
        lowDiskWarned_ = false;
        lowDiskWarning_.reset();
        capacityEstimate_.reset();
        return;
    }
    const auto free = availableCapacity(recordingsDirectory_);
    // An unknown free space withdraws the estimate but neither raises nor clears a warning,
    // because nothing was measured.
    if (!free) {
        if (capacityEstimate_) {
            publishChange();
            capacityEstimate_.reset();
        }
        return;
    }
    std::vector<RecordingCapacity::Stream> streams;
    for (const auto& [target, writer] : sessions_) {
        const auto size = writer->publishedVideoSize();
        // A writer that has not published its size yet is counted as 1920 by 1080, so the estimate
        // does not wait for the first frame.
        streams.push_back({size ? size->width : 1920, size ? size->height : 1080,
                           writer->audioFormat().has_value()});
    }
    const auto estimate = RecordingCapacity::estimate(*free, streams);
    if (estimate != capacityEstimate_) {
        publishChange();
        capacityEstimate_ = estimate;
    }
    // The space that 900 seconds of the current streams need. At 1,000,000 bytes per second that
    // is 900,000,000 bytes, less than the 2,147,483,648 used below, which then prevails; at
    // 3,000,000 per second the reserve of 2,700,000,000 exceeds it.
    const auto reserve =
        static_cast<std::int64_t>(RecordingCapacity::bytesPerSecond(streams) * 900);
    if (*free < hardFreeSpaceFloorBytes) {
        const std::string text = "Disk almost full: " + gigabytes(*free) +
                                 " free. Recording stopped to keep what was captured.";
        publishChange();
        lowDiskWarned_ = true;
        lowDiskWarning_ = text;
        setLastError(text);
        Log::recording.error("[Recording] {}", text);
        // Copied because stop() erases from sessions_ while the targets are being walked.
        std::vector<RecordingTarget> targets;
        for (const auto& [target, writer] : sessions_) {
            targets.push_back(target);
        }
        for (const auto& target : targets) {
            // Set before stop(), so the later finish result finds the reason already noted and
            // keeps it.
            recordingFailures_[target] = "Disk almost full (" + gigabytes(*free) + " free)";
            stop(target);
        }
        return;
    }
    const std::int64_t threshold =
        std::max({freeSpaceFloorBytes, reserve, std::int64_t{2'147'483'648}});
    if (*free < threshold) {
        // The flag keeps the warning from being raised at each check. Its text stays as first
        // written until the free space is back at the threshold, where the branch below clears
        // both.
        if (!lowDiskWarned_) {
            const std::string remainder =
                estimate
                    ? " About " + RecordingCapacity::describe(*estimate) + " of recording left."
                    : std::string();
            const std::string text = "Low disk space: " + gigabytes(*free) + " free (floor " +
                                     gigabytes(threshold) + ")." + remainder +
                                     " Recording may stop.";
            publishChange();
            lowDiskWarned_ = true;
            lowDiskWarning_ = text;
            Log::recording.error("[Recording] {}", text);
        }
    } else if (lowDiskWarned_) {
        publishChange();
        lowDiskWarned_ = false;
        lowDiskWarning_.reset();
    }
}

// MARK: finishing at quit

// One finalisation: what the writers' queues answer, and whether the flush has begun.
struct RecordingStore::TerminationFlush {
    // A copy of the writers that were finishing when the flush began; it also keeps them alive
    // until the flush has gone.
    FinishingWriters pending;
    // The locked members are written from the writers' finish callbacks and read by the trigger,
    // which may be on different threads.
    LockedState<std::map<UUID, Recording>> recorded;
    LockedState<std::set<UUID>> completedIDs;
    LockedState<bool> flushed{false};
    LockedState<std::size_t> outstanding{0};
    std::weak_ptr<RecordingStore> store;
    std::shared_ptr<MainQueue> queue;
    std::function<void(TerminationFlushResult)> completion;

    // The first of the two triggers (all answered, or the timeout) runs the flush.
    static void trigger(const std::shared_ptr<TerminationFlush>& flush) {
        // The old value is read and replaced under one lock, so of two triggers exactly one sees
        // false and continues.
        const bool already =
            flush->flushed.withLock([](bool& value) { return std::exchange(value, true); });
        if (already) {
            return;
        }
        // The answers are copied at the moment of the trigger. A writer that answers later counts
        // as timed out for this flush.
        auto recorded = flush->recorded.get();
        auto completed = flush->completedIDs.get();
        flush->queue->post(
            [flush, recorded = std::move(recorded), completed = std::move(completed)] {
                if (auto store = flush->store.lock()) {
                    auto result = store->applyTerminationFlush(*flush, recorded, completed);
                    flush->completion(std::move(result));
                } else {
                    // Without a store there is no list to update, but the completion must still
                    // run, because the caller is waiting for it before quitting.
                    flush->completion({static_cast<std::int64_t>(recorded.size()), {}});
                }
            });
    }
};

// Stops everything and calls completion once all writers have answered or the timeout has passed.
// With nothing to finish, completion runs before this method returns; otherwise it runs later on
// the main queue.
void RecordingStore::finalizeAllForTermination(
    double timeout, std::function<void(TerminationFlushResult)> completion) {
    stopAll();
    if (finishingSessions_.empty()) {
        SessionTelemetryRecorder::flushAll();
        completion({0, {}});
        return;
    }
    auto flush = std::make_shared<TerminationFlush>();
    // Taken after stopAll(), so it holds the writers just stopped as well as those still finishing
    // from an earlier stop.
    flush->pending = finishingSessions_;
    flush->store = weak_from_this();
    flush->queue = mainQueue_;
    flush->completion = std::move(completion);
    // Has to be set before the loop: a writer may answer while the others are still being asked,
    // and the count would otherwise start from 0.
    flush->outstanding.set(flush->pending.size());
    for (const auto& [id, writer] : flush->pending) {
        writer->enqueueFinish(false, [flush, id](std::optional<Recording> result) {
            if (result) {
                flush->recorded.withLock([&](auto& map) { map[id] = *result; });
            }
            flush->completedIDs.withLock([&](auto& set) { set.insert(id); });
            // The count falls after the answer has been stored, so when it reaches 0 the rows and
            // identifiers of all writers are in place.
            const bool last = flush->outstanding.withLock([](std::size_t& n) { return --n == 0; });
            if (last) {
                flush->queue->post([flush] { TerminationFlush::trigger(flush); });
            }
        });
    }
    // A negative timeout counts as 0. The timer is not cancelled when all writers answer first;
    // its trigger then finds the flag set and does nothing.
    mainQueue_->postAfter(std::max(0.0, timeout), [flush] { TerminationFlush::trigger(flush); });
}

// Sorts each pending writer into one of three outcomes: a row means finalized, an answer without a
// row means failed or empty, and no answer means timed out. The first two leave
// finishingSessions_; a writer that timed out stays, so a late answer is still handled by
// handleFinishResult().
TerminationFlushResult RecordingStore::applyTerminationFlush(
    const TerminationFlush& flush, const std::map<UUID, Recording>& recorded,
    const std::set<UUID>& completedIDs) {
    TerminationFlushResult result;
    bool indexChanged = false;
    for (const auto& [id, writer] : flush.pending) {
        const auto row = recorded.find(id);
        const bool answered = completedIDs.contains(id);
        if (auto t = telemetryByWriterID_.find(id); t != telemetryByWriterID_.end()) {
            // The recorder is copied out before its entry is erased, since the entry may hold the
            // last reference to it.
            auto telemetry = t->second;
            telemetryByWriterID_.erase(t);
            const auto written = writer->framesWrittenBox().get();
            const auto dropped = writer->droppedFrameCountBox().get();
            if (row != recorded.end()) {
                telemetry->settleMember(id, row->second, written, dropped, std::nullopt,
                                        writer->frameCounts());
            } else if (answered) {
                telemetry->settleMember(id, std::nullopt, written, dropped, std::nullopt,
                                        writer->frameCounts());
            } else {
                // The session report still names the clip, through a placeholder row, although its
                // real length and size are not known.
                telemetry->settleMember(id, placeholderRecording(*writer, *telemetry), written,
                                        dropped, true, writer->frameCounts());
            }
        }
        if (row != recorded.end()) {
            finishingSessions_.erase(id);
            ++result.finalizedCount;
            // insertRowIfNew() stands on the left of || on purpose: the other way round, it would
            // be skipped as soon as one row had changed the index.
            indexChanged = insertRowIfNew(row->second) || indexChanged;
        } else if (answered) {
            finishingSessions_.erase(id);
            const auto name = writer->target().name();
            if (const auto error = writer->lastError()) {
                const auto description = error->localizedDescription();
                setLastError("Recording failed for " + name + ": " + description);
                publishChange();
                recordingFailures_[writer->target()] = description;
            } else {
                setLastError("Recording produced no frames for " + name + ".");
            }
        } else {
            result.timedOut.push_back(writer->displayLabel());
            Log::recording.error("[Recording] termination flush timed out waiting for {}",
                                 writer->displayLabel());
        }
    }
    if (indexChanged) {
        saveIndex();
    }
    if (!result.timedOut.empty()) {
        std::string labels;
        for (const auto& label : result.timedOut) {
            labels += (labels.empty() ? "" : ", ") + label;
        }
        // Set after the loop, so the clips that may be incomplete take precedence over the message
        // of a single failed writer.
        setLastError("Recording could not be finalized before quit: " + labels +
                     ". The clip may be incomplete.");
    }
    // Comes after the loop, so that the results settled above are part of what is flushed.
    SessionTelemetryRecorder::flushAll();
    return result;
}

// The blocking counterpart of finalizeAllForTermination(): it finishes the active targets one
// after another on the calling thread and handles each answer on the spot, without going through
// the main queue or finishingSessions_.
void RecordingStore::stopAllSynchronouslyForTermination(double timeout) {
    if (activeTargets_.empty()) {
        return;
    }
    // The deadline is counted on the monotonic clock, as the waits are.
    const double deadline = systemUptime() + timeout;
    bool indexChanged = false;
    // Copied because detachWriter() erases from activeTargets_ inside the loop.
    const std::vector<RecordingTarget> targets(activeTargets_.begin(), activeTargets_.end());
    for (const auto& target : targets) {
        auto found = sessions_.find(target);
        if (found == sessions_.end()) {
            continue;
        }
        auto writer = found->second;
        std::shared_ptr<SessionTelemetryRecorder> telemetry;
        detachWriter(found, &telemetry);
        // leaveSession keeps the writer's telemetry for a later completion; this pass settles it.
        telemetryByWriterID_.erase(writer->id());
        const double left = deadline - systemUptime();
        const auto answer = writer->finishBlockingAnswer(left);
        // The answer has two levels: an empty outer value means that the wait ran out, an empty
        // inner value that the writer finished without a clip. They lead to different messages and
        // telemetry.
        const bool timedOut = !answer;
        const std::optional<Recording> recording = answer ? *answer : std::nullopt;
        // Null when the target did not belong to a session.
        if (telemetry) {
            if (recording) {
                telemetry->settleMember(writer->id(), recording, writer->framesWrittenBox().get(),
                                        writer->droppedFrameCountBox().get(), std::nullopt,
                                        writer->frameCounts());
            } else if (timedOut) {
                // A wait that ran out is a clip not finished in time, as the flush counts it.
                telemetry->settleMember(writer->id(), placeholderRecording(*writer, *telemetry),
                                        writer->framesWrittenBox().get(),
                                        writer->droppedFrameCountBox().get(), true,
                                        writer->frameCounts());
            } else {
                telemetry->settleMember(
                    writer->id(), std::nullopt, writer->framesWrittenBox().get(),
                    writer->droppedFrameCountBox().get(), std::nullopt, writer->frameCounts());
            }
            telemetry->flush();
        }
        if (!recording) {
            if (timedOut) {
                setLastError("Recording could not be finalized before quit: " +
                             writer->displayLabel() + ". The clip may be incomplete.");
                Log::recording.error("[Recording] termination flush timed out waiting for {}",
                                     writer->displayLabel());
            } else if (const auto error = writer->lastError()) {
                setLastError("Recording failed for " + target.name() + ": " +
                             error->localizedDescription());
            } else {
                setLastError("Recording produced no frames for " + target.name() + ".");
            }
            continue;
        }
        insertRowIfNew(*recording);
        // The index is saved once after the loop, however many clips were finished.
        indexChanged = true;
    }
    if (indexChanged) {
        saveIndex();
    }
}

}  // namespace lumetra
