#include "Recording/RecordingStore.h"

#include "AppStorage.h"
#include "Diagnostics/EventLog.h"
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedPayloads.h"
#include "Platform/Files/FileMove.h"
#include "Platform/Files/FileStatus.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Media/MP4FileProbe.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace lumetra {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasMP4Extension(const std::filesystem::path& path) {
    return lowercased(path.extension().string()) == ".mp4";
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A recording is a regular file of the folder itself: a link (which may lead out of it), a
// directory, a FIFO or a device is none.
bool isRecordingFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::regular;
}

void stableSortNewestFirst(std::vector<Recording>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Recording& a, const Recording& b) {
        return a.startedAt > b.startedAt;
    });
}

// The decodable rows of a load: loaded, or newer with rows that still decode.
std::optional<std::vector<Recording>> rowsOf(RecordingStore::IndexFile::LoadResult& result) {
    using Kind = RecordingStore::IndexFile::LoadResult::Kind;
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

std::shared_ptr<RecordingStore> RecordingStore::make(Configuration configuration) {
    const auto legacy = configuration.legacyDirectory;
    std::shared_ptr<RecordingStore> store(new RecordingStore(std::move(configuration)));
    if (legacy) {
        store->migrateLegacyRecordingsIfNeeded(*legacy);
    }
    store->loadIndex();
    return store;
}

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
      indexQueue_(std::make_unique<SerialQueue>("com.korrin.lumetra.recording.index")) {}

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

std::shared_ptr<RecordingStore::IndexFile> RecordingStore::makeIndexFile(
    const std::filesystem::path& url, std::shared_ptr<PersistenceHealth> health, WallClock now) {
    const auto& settings = PersistedPayloads::recordingsIndex();
    return std::make_shared<IndexFile>(
        settings, std::make_shared<FilePersistedBlobStorage>(url, settings.ownerOnly),
        std::move(now), std::move(health));
}

bool RecordingStore::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> RecordingStore::fileURL(const Recording& recording) const {
    return fileURL(recording.fileName);
}

std::optional<std::filesystem::path> RecordingStore::fileURL(std::string_view fileName) const {
    if (!isPlainFileName(fileName)) {
        return std::nullopt;
    }
    return recordingsDirectory_ / std::string(fileName);
}

// MARK: probes

std::optional<Recording> RecordingStore::recoverRecording(const std::filesystem::path& file,
                                                          const WallClock& now) {
    auto media = MP4FileProbe::probe(file);
    if (!media) {
        return std::nullopt;
    }
    const auto status = fileStatus(file);
    Recording row;
    row.id = UUID::parse(file.stem().string()).value_or(UUID::random());
    row.fileName = file.filename().string();
    row.target = RecordingTarget::output();
    row.displayLabel = "Recovered Clip";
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

std::optional<std::int64_t> RecordingStore::systemAvailableCapacity(
    const std::filesystem::path& folder) {
    std::error_code error;
    auto path = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    if (path.has_relative_path() && path.filename().empty()) {
        path = path.parent_path();
    }
    constexpr int kQueries = 6;
    for (int query = 0; query < kQueries; ++query) {
        if (auto available = volumeAvailableBytes(path)) {
            return available;
        }
        auto parent = path.parent_path();
        if (parent == path) {
            return std::nullopt;
        }
        path = std::move(parent);
    }
    return std::nullopt;
}

bool RecordingStore::systemDirectoryIsReachable(const std::filesystem::path& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    errno = 0;
    const bool listed = ::readdir(directory) != nullptr || errno == 0;
    ::closedir(directory);
    return listed;
}

// MARK: derived views

std::vector<ActiveRecordingStatus> RecordingStore::activeRecordings() const {
    return activeRecordings(sessions_);
}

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

std::vector<Recording> RecordingStore::standaloneRecordings() const {
    std::vector<Recording> rows;
    std::copy_if(recordings_.begin(), recordings_.end(), std::back_inserter(rows),
                 [](const Recording& row) { return !row.sessionID; });
    return rows;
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

std::optional<std::string> RecordingStore::recordingAlertSummary(
    const std::map<RecordingTarget, std::string>& failures,
    const std::optional<std::string>& lowDiskWarning) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [target, text] : failures) {
        entries.emplace_back(target.key(), target.name() + ": " + text);
    }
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
    indexQueue_->async([file = indexFile_, rows = recordings_] { file->save(rows); });
}

void RecordingStore::flushIndexWrites() {
    indexQueue_->drain();
}

void RecordingStore::migrateLegacyRecordingsIfNeeded(const std::filesystem::path& legacy) {
    std::error_code error;
    if (!std::filesystem::is_directory(legacy, error)) {
        return;
    }
    auto legacyIndex = makeIndexFile(legacy / "index.json", health_, clock);
    auto legacyLoad = legacyIndex->load();
    using Kind = IndexFile::LoadResult::Kind;
    const bool legacyUndecodable =
        legacyLoad.kind() == Kind::corrupt ||
        (legacyLoad.kind() == Kind::newerSchema && !legacyLoad.value().has_value());
    const std::vector<Recording> legacyRows = rowsOf(legacyLoad).value_or(std::vector<Recording>{});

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
        if (fileExists(destination)) {
            continue;
        }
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
        if (added) {
            indexFile_->save(rows);
        }
    }

    if (legacyUndecodable) {
        Log::recording.error(
            "Legacy recording migration: legacy index.json undecodable; quarantined and left "
            "in place");
    } else {
        std::filesystem::remove(legacy / "index.json", error);
    }
    Log::recording.info(
        "Legacy recording migration: moved {} clip(s), merged {} index row(s) from {}", moved,
        legacyRows.size(), legacy.string());
}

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
    if (recordings_.size() != loaded.size()) {
        saveIndex();
    }

    std::unordered_set<std::string> names;
    for (const auto& row : recordings_) {
        names.insert(row.fileName);
    }
    recoverOrphansInBackground(std::move(names));
}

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
    std::set<UUID> ids;
    for (const auto& row : group.recordings) {
        ids.insert(row.id);
    }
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
    // other's.
    const std::string marker = "_session-" + sessionID.string().substr(0, 8) + "_";
    std::error_code error;
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(recordingsDirectory_, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(marker) != std::string::npos &&
            (name.ends_with("_perf.jsonl") || name.ends_with("_report.json"))) {
            doomed.push_back(it->path());
        }
    }
    for (const auto& file : doomed) {
        std::filesystem::remove(file, error);
    }
}

// MARK: recovery of unlisted files

void RecordingStore::recoverOrphansInBackground(std::unordered_set<std::string> indexedNames) {
    recoveryWorker_ = std::jthread([weak = weak_from_this(), folder = recordingsDirectory_,
                                    names = std::move(indexedNames), queue = mainQueue_,
                                    now = clock](std::stop_token stop) {
        std::vector<std::filesystem::path> candidates;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const auto& path = it->path();
            const std::string name = path.filename().string();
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
            queue->post(weak, [rows = std::move(rows)](RecordingStore& store) mutable {
                store.publishRecovered(std::move(rows));
            });
        }
    });
}

void RecordingStore::waitForRecovery() {
    if (recoveryWorker_.joinable()) {
        recoveryWorker_.join();
    }
}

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
            taken.insert(row.fileName);
            fresh.push_back(std::move(row));
        }
    }
    if (fresh.empty()) {
        return;
    }
    auto all = recordings_;
    all.insert(all.end(), std::make_move_iterator(fresh.begin()),
               std::make_move_iterator(fresh.end()));
    stableSortNewestFirst(all);
    setRecordings(std::move(all));
    saveIndex();
}

}  // namespace lumetra
