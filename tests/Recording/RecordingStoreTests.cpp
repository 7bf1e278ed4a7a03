/*
 * Checks how a store builds its list of recordings from a folder of clips and an index file, and
 * how it keeps the two in step. The fixture gives each folder test its own temporary tree and a
 * hand-driven main queue; a test lays out files and rows, makes a store, then compares the rows in
 * memory, the index read back from disk and the files left. Loading and legacy rows show up as
 * soon as a store is made, while unlisted files are found by a worker whose result waits on the
 * queue. A test therefore settles the store before looking at recovered rows or the saved index,
 * and two tests stop between those steps to change the store's state first. The probe tests at the
 * end need no store.
 */
#include "Recording/RecordingStore.h"

#include "Recording/RecordingStoreTesting.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Files/FileStatus.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MP4Fixtures.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace lumetra {

namespace {

using namespace std::chrono;
using Rows = std::vector<Recording>;
using testing::LogCapture;

// Row offsets count from 10:00:00 on this day, so a row at 10s starts at 10:00:10, the stamp in
// the telemetry file names of the session deletion test.
const WallClockTime kBase = sys_days{2025y / 3 / 1} + 10h;
// One hour after the file clock's epoch, a time no fresh write would leave behind. An index that
// still carries it was not rewritten.
const std::filesystem::file_time_type kLongAgo{std::chrono::hours(1)};

// Each call draws a new id, so two rows with one file name are still distinct recordings. The size
// of 100 does not match the small files the tests write; loading keeps such rows all the same.
Recording row(const std::string& name, seconds startOffset,
              std::optional<UUID> session = std::nullopt) {
    Recording recording;
    recording.id = UUID::random();
    recording.fileName = name;
    recording.target = RecordingTarget::camera("cam-1");
    recording.displayLabel = "Cam 1";
    recording.startedAt = kBase + startOffset;
    recording.durationSeconds = 1.5;
    recording.width = 64;
    recording.height = 36;
    recording.sizeBytes = 100;
    recording.sessionID = session;
    return recording;
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the content.
std::vector<std::string> names(const Rows& rows) {
    std::vector<std::string> result;
    for (const auto& recording : rows) {
        result.push_back(recording.fileName);
    }
    return result;
}

// Creates missing parent folders and replaces a file that exists. The text is no MP4, so a file
// made here stays out of the list unless an index row names it; tests that need recovery to
// succeed copy a real clip instead.
void touch(const std::filesystem::path& file, const std::string& text = "clip") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The members are public because the case table's functions take the fixture by reference to this
// base class; from a test's derived class, protected members could not be reached that way.
class RecordingStoreFolder : public ::testing::Test {
public:
    void SetUp() override {
        // The test thread stands in for the main thread, so queued work runs only when a test
        // drains the queue.
        queue->adoptCurrentThread();
        // The legacy folder is not made here. It exists only in tests that put something in it.
        std::filesystem::create_directories(folder);
    }

    // Without a probe the configuration keeps its own default; one that returns false plays a
    // folder that cannot be reached. A second call in the same test acts as a restart on the same
    // files.
    std::shared_ptr<RecordingStore> makeStore(RecordingStore::DirectoryProbe reachable = {}) {
        RecordingStore::Configuration configuration;
        configuration.recordingsDirectory = folder;
        configuration.legacyDirectory = legacy;
        configuration.health = health;
        if (reachable) {
            configuration.directoryIsReachable = std::move(reachable);
        }
        configuration.eventLog = &eventLog;
        configuration.mainQueue = queue;
        return RecordingStore::make(std::move(configuration));
    }

    // Lets the recovery worker end, publishes its result and waits for the index writes.
    void settle(RecordingStore& store) {
        // The order matters: the worker must end before its result can be drained from the queue,
        // and publishing that result may ask for an index write. Flushing earlier would miss that
        // write.
        store.waitForRecovery();
        queue->runUntilIdle();
        store.flushIndexWrites();
    }

    // Writes through the store's own index format, but with a separate health object, so that
    // nothing here shows up in the one the store is given. A failed assertion leaves only this
    // helper, not the calling test.
    void writeIndex(const std::filesystem::path& at, const Rows& rows) {
        ASSERT_TRUE(RecordingStore::makeIndexFile(at, PersistenceHealth::create())->save(rows));
    }
    // A new index file object reads what is on disk, independent of the rows a store holds in
    // memory.
    RecordingStore::IndexFile::LoadResult readIndex(const std::filesystem::path& at) {
        return RecordingStore::makeIndexFile(at, PersistenceHealth::create())->load();
    }
    // An index that is missing or unreadable fails the test here and then counts as empty, so the
    // caller's own comparison still runs.
    Rows indexRows(const std::filesystem::path& at) {
        auto result = readIndex(at);
        EXPECT_EQ(result.kind(), RecordingStore::IndexFile::LoadResult::Kind::loaded);
        return result.value().value_or(Rows{});
    }

    // Declaration order counts: the paths below are built from this directory and the health
    // object from the queue, so each must come after what it uses. The store gets a plain pointer
    // to the event log, which outlives stores made inside a test body.
    testing::TempDir dir;
    std::filesystem::path folder = dir / "Videos" / "Lumetra";
    std::filesystem::path legacy = dir / "data" / "Lumetra" / "Recordings";
    std::filesystem::path index = folder / "index.json";
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    EventLog eventLog;
};

// MARK: loading

TEST_F(RecordingStoreFolder, RowsWhoseFilesAreGoneAreDroppedAndTheIndexRewritten) {
    touch(folder / "a.mp4");
    touch(folder / "c.mp4");
    touch(folder / "d.mp4");
    // Out of start order, with two rows sharing a start.
    writeIndex(index,
               {row("c.mp4", 10s), row("a.mp4", 30s), row("gone.mp4", 20s), row("d.mp4", 10s)});
    auto store = makeStore();
    // Newest start first: a.mp4 at 30s leads, while c.mp4 and d.mp4 tie at 10s and keep their
    // index order. gone.mp4 has no file and drops out. This already holds before the recovery
    // worker's result is published.
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"a.mp4", "c.mp4", "d.mp4"}));
    settle(*store);
    EXPECT_EQ(names(indexRows(index)), (std::vector<std::string>{"a.mp4", "c.mp4", "d.mp4"}));
}

TEST_F(RecordingStoreFolder, UnreachableFolderKeepsEveryRowAndTheIndexUntouched) {
    const Rows rows{row("a.mp4", 10s), row("gone.mp4", 20s), row("../outside.mp4", 5s)};
    writeIndex(index, rows);
    // The text is compared, not the decoded rows, so even a rewrite with equal content but another
    // layout would be noticed.
    const auto before = testing::readText(index);
    LogCapture log;
    // While the folder cannot be reached, a missing file proves nothing about its clip. Dropping
    // rows now would lose them for good, so even the one pointing outside the folder stays, three
    // of three.
    auto store = makeStore([](const std::filesystem::path&) { return false; });
    settle(*store);
    EXPECT_EQ(store->recordings().size(), 3u);
    EXPECT_EQ(testing::readText(index), before);
    EXPECT_EQ(log.count(LogCategory::recording,
                        "[Recording] recordings directory unreachable; keeping index rows "
                        "untouched"),
              1u);
}

TEST_F(RecordingStoreFolder, UndecodableIndexIsQuarantinedAndItsFilesAreRecovered) {
    testing::copyMP4({}, folder / "one.mp4");
    testing::copyMP4({}, folder / "two.mp4");
    // The function called in place writes a valid index first and hands back its path, so the JSON
    // parsed here is sound except for the one change made below.
    auto broken = nlohmann::json::parse(testing::readText([&] {
        writeIndex(index, {row("one.mp4", 10s)});
        return index;
    }()));
    // The row already targets a camera. An added output key gives the target two keys where the
    // decoder expects exactly one, which makes valid JSON that still cannot be decoded.
    broken[0]["target"]["output"] = nlohmann::json::object();
    std::ofstream(index) << broken.dump();

    LogCapture log;
    auto store = makeStore();
    // Nothing is salvaged from the broken index itself; the clips come back only once the recovery
    // result is published.
    EXPECT_TRUE(store->recordings().empty());
    const auto lines = log.matching(LogCategory::recording, "[Recording] index.json undecodable (");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("Invalid number of keys found, expected one."),
              std::string::npos);
    EXPECT_NE(lines[0].message.find("quarantined as index.json.corrupt-"), std::string::npos);

    settle(*store);
    EXPECT_EQ(store->recordings().size(), 2u);
    // The label shows that these rows were rebuilt from the files: the row in the broken index
    // said "Cam 1".
    for (const auto& recovered : store->recordings()) {
        EXPECT_EQ(recovered.displayLabel, "Recovered Clip");
    }
    // The rewritten index loads cleanly at the next start.
    EXPECT_EQ(indexRows(index).size(), 2u);
    // Not settled on purpose: the rows must come straight from the index, without help from
    // recovery.
    auto next = makeStore();
    EXPECT_EQ(next->recordings(), indexRows(index));
}

// MARK: legacy folder

TEST_F(RecordingStoreFolder, LegacyClipsAndRowsMoveOver) {
    touch(legacy / "old.mp4", "old clip");
    // The extension is matched without regard to case, so this one moves as a clip while notes.txt
    // stays behind.
    touch(legacy / "OTHER.MP4", "other clip");
    touch(legacy / "notes.txt");
    writeIndex(legacy / "index.json", {row("old.mp4", 10s), row("OTHER.MP4", 20s)});
    LogCapture log;
    auto store = makeStore();
    settle(*store);

    EXPECT_EQ(testing::readText(folder / "old.mp4"), "old clip");
    EXPECT_EQ(testing::readText(folder / "OTHER.MP4"), "other clip");
    EXPECT_FALSE(std::filesystem::exists(legacy / "old.mp4"));
    EXPECT_FALSE(std::filesystem::exists(legacy / "index.json"));
    EXPECT_TRUE(std::filesystem::exists(legacy / "notes.txt"));
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"OTHER.MP4", "old.mp4"}));
    EXPECT_EQ(log.count(LogCategory::recording,
                        "Legacy recording migration: moved 2 clip(s), merged 2 index row(s) from " +
                            legacy.string()),
              1u);
}

TEST_F(RecordingStoreFolder, LegacyCases) {
    struct Case {
        const char* label;
        std::function<void(RecordingStoreFolder&)> arrange;
        // File names expected in list order, leaving out rows that recovery made.
        std::vector<std::string> listed;
        const char* summary;  // nullptr: nothing is logged
        std::function<void(RecordingStoreFolder&)> check;
    };
    const Case cases[] = {
        {"only an index: its rows not yet listed are merged",
         [](auto& t) {
             // moved-before.mp4 lies in the current folder but only the legacy index has a row for
             // it, as after a move whose index merge did not happen. One row is new, yet the
             // summary counts both legacy rows.
             touch(t.folder / "listed.mp4");
             touch(t.folder / "moved-before.mp4");
             t.writeIndex(t.index, {row("listed.mp4", 10s)});
             t.writeIndex(t.legacy / "index.json",
                          {row("listed.mp4", 10s), row("moved-before.mp4", 20s)});
         },
         {"moved-before.mp4", "listed.mp4"},
         "moved 0 clip(s), merged 2 index row(s)",
         [](auto& t) { EXPECT_FALSE(std::filesystem::exists(t.legacy / "index.json")); }},
        {"a clip whose name is taken stays, its row is merged",
         [](auto& t) {
             // The clip already in the folder must not be overwritten, so the legacy one stays
             // where it is and no clip counts as moved. The row is still merged, since a file of
             // that name exists in the folder.
             touch(t.folder / "taken.mp4", "current");
             touch(t.legacy / "taken.mp4", "legacy");
             t.writeIndex(t.legacy / "index.json", {row("taken.mp4", 10s)});
         },
         {"taken.mp4"},
         "moved 0 clip(s), merged 1 index row(s)",
         [](auto& t) {
             EXPECT_EQ(testing::readText(t.legacy / "taken.mp4"), "legacy");
             EXPECT_EQ(testing::readText(t.folder / "taken.mp4"), "current");
         }},
        {"every legacy row already listed: no write, yet all are counted",
         [](auto& t) {
             touch(t.folder / "a.mp4");
             t.writeIndex(t.index, {row("a.mp4", 10s)});
             // Set after the index is written, as writing would renew the time. Both legacy rows
             // name a.mp4, which is listed already, so the count is 2 although the index keeps
             // this old time.
             std::filesystem::last_write_time(t.index, kLongAgo);
             t.writeIndex(t.legacy / "index.json", {row("a.mp4", 10s), row("a.mp4", 11s)});
         },
         {"a.mp4"},
         "moved 0 clip(s), merged 2 index row(s)",
         [](auto& t) { EXPECT_EQ(std::filesystem::last_write_time(t.index), kLongAgo); }},
        {"an undecodable legacy index stays; its clips still move",
         [](auto& t) {
             // An index that could not be read is not removed, or its rows would be lost. The clip
             // moves without a row and, being plain text, is not recovered either.
             touch(t.legacy / "clip.mp4");
             touch(t.legacy / "index.json", "{ not json");
         },
         {},
         "moved 1 clip(s), merged 0 index row(s)",
         [](auto& t) {
             EXPECT_TRUE(std::filesystem::exists(t.legacy / "index.json"));
             EXPECT_TRUE(std::filesystem::exists(t.folder / "clip.mp4"));
         }},
        {"a folder without clips or rows: nothing happens",
         [](auto& t) {
             touch(t.legacy / "notes.txt");
             // An index without rows decodes well but gives nothing to merge, so it is neither
             // removed nor logged.
             t.writeIndex(t.legacy / "index.json", {});
         },
         {},
         nullptr,
         [](auto& t) {
             EXPECT_TRUE(std::filesystem::exists(t.legacy / "index.json"));
             EXPECT_TRUE(std::filesystem::exists(t.legacy / "notes.txt"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both folders are emptied for each case, so no clip, index or schema file of the previous
        // case can affect the next.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(legacy);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(legacy);
        c.arrange(*this);
        // Starts after the case is arranged and before the store is made, so it sees the store's
        // messages from the first one and outlives the store.
        LogCapture log;
        auto store = makeStore();
        settle(*store);
        std::vector<std::string> listed;
        for (const auto& recording : store->recordings()) {
            // The cases are about rows from the two indexes, so a row made by recovery is left out
            // of the comparison.
            if (recording.displayLabel != "Recovered Clip") {
                listed.push_back(recording.fileName);
            }
        }
        EXPECT_EQ(listed, c.listed);
        const auto migration = log.matching(LogCategory::recording, "Legacy recording migration");
        if (c.summary == nullptr) {
            EXPECT_TRUE(migration.empty());
        } else {
            EXPECT_EQ(log.count(LogCategory::recording, c.summary), 1u);
        }
        c.check(*this);
    }
}

// MARK: deleting

TEST_F(RecordingStoreFolder, DeleteRemovesExactlyItsFileAndRow) {
    touch(folder / "a.mp4");
    touch(folder / "b.mp4");
    writeIndex(index, {row("a.mp4", 10s), row("b.mp4", 20s)});
    auto store = makeStore();
    settle(*store);
    // A copy, as deleting changes the list this row came from. b.mp4 starts at 20s and so comes
    // before a.mp4 at 10s.
    const auto b = store->recordings().front();
    ASSERT_EQ(b.fileName, "b.mp4");

    store->deleteRecording(b);
    store->flushIndexWrites();
    EXPECT_FALSE(std::filesystem::exists(folder / "b.mp4"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a.mp4"));
    EXPECT_EQ(names(store->recordings()), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(names(indexRows(index)), std::vector<std::string>{"a.mp4"});

    // A file already gone: the row goes all the same, without a message.
    std::filesystem::remove(folder / "a.mp4");
    LogCapture log;
    store->deleteRecording(store->recordings().front());
    store->flushIndexWrites();
    EXPECT_TRUE(store->recordings().empty());
    EXPECT_TRUE(indexRows(index).empty());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(RecordingStoreFolder, DeleteSessionRemovesItsClipsRowsAndBothTelemetryFiles) {
    // The ids differ in their first eight digits, the part that telemetry file names carry:
    // ABCDEF01 for the session to delete, 12345678 for the one that stays.
    const auto session = *UUID::parse("ABCDEF01-2345-4678-9ABC-DEF012345678");
    const auto other = *UUID::parse("12345678-2345-4678-9ABC-DEF012345678");
    const Rows rows{row("s-1.mp4", 10s, session), row("s-2.mp4", 12s, session),
                    row("other.mp4", 20s, other), row("alone.mp4", 30s)};
    for (const auto& recording : rows) {
        touch(folder / recording.fileName);
    }
    // Each of these misses by one trait: the perf file of the other session, an ending that is not
    // telemetry, and a clip that merely has the session in its name and is listed nowhere.
    const std::vector<std::string> kept{"2025-03-01_10-00-20_session-12345678_perf.jsonl",
                                        "2025-03-01_10-00-10_session-ABCDEF01_notes.txt",
                                        "2025-03-01_10-00-10_session-ABCDEF01.mp4"};
    const std::vector<std::string> removed{"2025-03-01_10-00-10_session-ABCDEF01_perf.jsonl",
                                           "2025-03-01_10-00-10_session-ABCDEF01_report.json"};
    for (const auto& name : kept) {
        touch(folder / name);
    }
    for (const auto& name : removed) {
        touch(folder / name);
    }
    writeIndex(index, rows);
    auto store = makeStore();
    settle(*store);
    EXPECT_EQ(store->standaloneRecordings().size(), 1u);
    EXPECT_EQ(store->standaloneRecordings()[0].fileName, "alone.mp4");
    // Groups come newest first: the other session starts at 20s and the one to delete at 10s,
    // hence index 1 below. The vector is the test's own, so the group taken from it stays valid
    // while the store changes.
    const auto groups = store->sessionGroups();
    ASSERT_EQ(groups.size(), 2u);
    const auto& group = groups[1];
    ASSERT_EQ(group.id, session);

    // Stays false if the callback is not called, gets another group or runs after the clip is
    // gone. Playback has to stop while its file still exists.
    bool stoppedWhileFilesExisted = false;
    store->stopPlaybackOfDeletedSession = [&](const RecordingSessionGroup& stopping) {
        stoppedWhileFilesExisted =
            stopping.id == session && std::filesystem::exists(folder / "s-1.mp4");
    };
    store->deleteSession(group);
    store->flushIndexWrites();
    // Waits for the telemetry recorder as well; flushing the index writes alone does not cover its
    // files.
    SessionTelemetryRecorder::flushAll();
    EXPECT_TRUE(stoppedWhileFilesExisted);
    for (const auto& name : removed) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "s-1.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "s-2.mp4"));
    EXPECT_TRUE(std::filesystem::exists(folder / "other.mp4"));
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"alone.mp4", "other.mp4"}));
    EXPECT_EQ(names(indexRows(index)), (std::vector<std::string>{"alone.mp4", "other.mp4"}));
}

// An edited index is outside input: its names must not reach past the folder.
TEST_F(RecordingStoreFolder, IndexNamesOutsideTheFolderNeverReachAFile) {
    // The first three names below lead to files that exist, so those rows are dropped for the form
    // of their names and not because a file is missing.
    const auto outside = dir / "outside.mp4";
    touch(outside, "not ours");
    touch(folder / "sub" / "x.mp4", "nested");
    touch(folder / "a.mp4");
    // Seven bad forms: a parent step, a subfolder, an absolute path (which would replace the
    // folder when joined to it), two dot names, an empty name and one with a NUL inside. That last
    // is 8 characters long, but a C call would stop after the first 5 and act on a.mp4. The final
    // row is the one good name.
    const Rows rows{row("../outside.mp4", 10s),
                    row("sub/x.mp4", 11s),
                    row(outside.string(), 12s),
                    row("..", 13s),
                    row(".", 14s),
                    row("", 15s),
                    row(std::string("a.mp4\0.x", 8), 16s),
                    row("a.mp4", 17s)};
    writeIndex(index, rows);

    LogCapture log;
    auto store = makeStore();
    settle(*store);
    EXPECT_EQ(names(store->recordings()), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(log.count(LogCategory::recording, "7 row(s) whose file name is not a plain name"),
              1u);
    EXPECT_EQ(names(indexRows(index)), std::vector<std::string>{"a.mp4"});

    // Deleting such rows (as a stale panel or a group would hand them back) removes no file.
    auto deleteAll = [&](RecordingStore& target) {
        for (const auto& unsafe : rows) {
            if (unsafe.fileName != "a.mp4") {
                target.deleteRecording(unsafe);
            }
        }
        RecordingSessionGroup group{UUID::random(), "Session", kBase, rows};
        // Takes out the last row, a.mp4, whose file must survive. The other seven go through
        // session deletion too, after being deleted one by one.
        group.recordings.pop_back();
        target.deleteSession(group);
        target.flushIndexWrites();
    };
    deleteAll(*store);
    // An unsafe name gives no path at all, while the plain name resolves inside the folder.
    EXPECT_FALSE(store->fileURL(rows[0]));
    EXPECT_EQ(store->fileURL(rows.back()), folder / "a.mp4");

    // Relaunched on the edited index with the folder unreachable, the rows stay in memory as
    // they are; deleting them still reaches nothing.
    writeIndex(index, rows);
    auto relaunched = makeStore([](const std::filesystem::path&) { return false; });
    settle(*relaunched);
    EXPECT_EQ(relaunched->recordings().size(), rows.size());
    deleteAll(*relaunched);
    EXPECT_EQ(testing::readText(outside), "not ours");
    EXPECT_EQ(testing::readText(folder / "sub" / "x.mp4"), "nested");
    EXPECT_TRUE(std::filesystem::exists(folder / "a.mp4"));
}

// MARK: recovery of unlisted files

TEST_F(RecordingStoreFolder, RecoveryListsPlayableFilesNewestFirst) {
    // Used as a file name below, to show that recovery takes the id from a name that is a UUID.
    const auto id = UUID::random();
    testing::copyMP4({}, folder / "first.mp4");
    testing::copyMP4({.rotation = 90}, folder / (id.lowercaseString() + ".mp4"));
    testing::copyMP4({}, folder / "LAST.MP4");
    testing::copyMP4({}, folder / ".hidden.mp4");
    // Sound without a picture does not make a recording: the file must stay unlisted, like the
    // hidden and the empty one.
    testing::copyMP4({.video = false, .audio = true}, folder / "sound-only.mp4");
    touch(folder / "empty.mp4", "");
    touch(folder / "notes.txt");

    LogCapture log;
    auto store = makeStore();
    EXPECT_TRUE(store->recordings().empty());
    settle(*store);
    auto listed = names(store->recordings());
    std::vector<std::string> expected{id.lowercaseString() + ".mp4", "LAST.MP4", "first.mp4"};
    // Both sides are sorted because files made within one clock tick have no fixed order among
    // themselves; the time order is checked separately.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // Newest first by the files' creation times (files made within one clock tick share it).
    const auto& rows = store->recordings();
    // The strict comparison lets equal start times pass in either order.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.startedAt > b.startedAt;
    }));
    for (const auto& recovered : rows) {
        SCOPED_TRACE(recovered.fileName);
        EXPECT_EQ(recovered.displayLabel, "Recovered Clip");
        EXPECT_EQ(recovered.target, RecordingTarget::output());
        EXPECT_FALSE(recovered.sessionID);
        EXPECT_FALSE(recovered.hasAudio);
        EXPECT_NEAR(recovered.durationSeconds, 0.5, 0.02);
        const auto file = folder / recovered.fileName;
        EXPECT_EQ(recovered.sizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(file)));
        const auto status = fileStatus(file);
        ASSERT_TRUE(status);
        // The start is the file's creation time, or its last modification where the file system
        // reports no creation time.
        EXPECT_EQ(recovered.startedAt, status->birthTime.value_or(*status->modificationTime));
        const bool rotated = recovered.fileName == id.lowercaseString() + ".mp4";
        // Only the file named after the UUID gets that id back; the others must have a different
        // one.
        EXPECT_EQ(recovered.id == id, rotated);
        // A quarter turn swaps the sides: the 64 by 36 picture is listed as 36 by 64, the way it
        // is shown.
        EXPECT_EQ(recovered.width, rotated ? 36 : 64);
        EXPECT_EQ(recovered.height, rotated ? 64 : 36);
    }
    EXPECT_EQ(names(indexRows(index)), names(store->recordings()));
    EXPECT_EQ(testing::readText(folder / "index.json.schema"), "1\n");
    // Files that give nothing stay unlisted without a word.
    EXPECT_TRUE(log.entries().empty());
}

// A FIFO once held the recovery worker in open() and the quit in its join; a link could bring
// in a file from elsewhere and a directory could keep a row.
TEST_F(RecordingStoreFolder, RecoveryTakesOnlyRegularFilesOfTheFolder) {
    testing::copyMP4({}, folder / "good.mp4");
    // A playable clip, so only being reached through a link keeps it out of the list.
    const auto elsewhere = testing::copyMP4({}, dir / "elsewhere.mp4");
    ASSERT_EQ(::mkfifo((folder / "stuck.mp4").c_str(), 0600), 0);
    std::filesystem::create_symlink(elsewhere, folder / "link.mp4");
    std::filesystem::create_directory(folder / "dir.mp4");
    std::filesystem::create_directory(folder / "listed-dir.mp4");
    std::filesystem::create_symlink(elsewhere, folder / "listed-link.mp4");
    testing::copyMP4({}, folder / "listed.mp4");
    writeIndex(index,
               {row("listed-dir.mp4", 10s), row("listed-link.mp4", 20s), row("listed.mp4", 30s)});

    auto store = makeStore();
    // The directory and the link both have rows and both paths exist, yet loading drops them: a
    // row needs a regular file.
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"listed.mp4"}));
    settle(*store);
    auto listed = names(store->recordings());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"good.mp4", "listed.mp4"}));
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

// A constant-size sample table of 85 million samples in a few hundred bytes.
TEST_F(RecordingStoreFolder, RecoveryRefusesSampleCountsTheFileCannotHold) {
    const auto hostile = testing::copyMP4({}, folder / "hostile.mp4");
    testing::patchSampleSizes(hostile, 1, 85'000'000);
    // A sound clip beside the refused one shows that recovery goes on with the rest of the folder.
    testing::copyMP4({}, folder / "good.mp4");
    auto store = makeStore();
    settle(*store);
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"good.mp4"}));
}

TEST_F(RecordingStoreFolder, RecoverySkipsFilesListedOrWrittenMeanwhile) {
    // Two writers whose files hold playable media already: one in progress, one finishing.
    auto writer = [&] {
        // The session is made but not started; a finished clip is put at its path. The worker can
        // thus read the file, and only the store's knowledge of the writer can keep it unlisted.
        auto session = RecordingSession::make({.id = UUID::random(),
                                               .target = RecordingTarget::output(),
                                               .displayLabel = "Output",
                                               .directory = folder,
                                               .mainQueue = queue});
        testing::copyMP4({}, session->fileURL());
        return session;
    };
    auto writing = writer();
    auto finishing = writer();
    for (const char* name : {"finished.mp4", "orphan.mp4"}) {
        testing::copyMP4({}, folder / name);
    }
    auto store = makeStore();
    // The worker has seen four unlisted clips by now, but its result still waits on the queue.
    // What is added below must be taken into account when the result is published, not when the
    // folder was read.
    store->waitForRecovery();
    // Before the worker's result reaches the main thread: a finished row, a writer in progress
    // and one still finishing.
    RecordingStoreTesting::addRow(*store, row("finished.mp4", 100s));
    // Writers in progress are keyed by target, finishing ones by id, so both can be held here
    // although they share the output target.
    RecordingStoreTesting::writers(*store)[RecordingTarget::output()] = writing;
    RecordingStoreTesting::finishing(*store)[finishing->id()] = finishing;
    queue->runUntilIdle();
    store->flushIndexWrites();

    // The recovered file was made now, after the finished row's start.
    EXPECT_EQ(names(store->recordings()), (std::vector<std::string>{"orphan.mp4", "finished.mp4"}));
    EXPECT_EQ(names(indexRows(index)), (std::vector<std::string>{"orphan.mp4", "finished.mp4"}));
}

TEST_F(RecordingStoreFolder, RecoveryThatFindsOnlyListedFilesSavesNothing) {
    testing::copyMP4({}, folder / "a.mp4");
    auto store = makeStore();
    store->waitForRecovery();
    // Added after the worker found the file, so its result now holds nothing new.
    RecordingStoreTesting::addRow(*store, row("a.mp4", 100s));
    queue->runUntilIdle();
    store->flushIndexWrites();
    EXPECT_EQ(store->recordings().size(), 1u);
    // There was no index to begin with, so its absence shows that publishing an empty gain does
    // not write one.
    EXPECT_FALSE(std::filesystem::exists(index));
}

// MARK: probes

TEST(RecordingStoreProbes, CapacityWalksUpAtMostFiveMissingLevels) {
    testing::TempDir dir;
    EXPECT_TRUE(RecordingStore::systemAvailableCapacity(dir.path()));
    // Five missing levels, a to e, are climbed to reach the existing directory. The trailing slash
    // in the next check must not cost an extra step, and the sixth level, f, is one too many.
    EXPECT_TRUE(RecordingStore::systemAvailableCapacity(dir / "a/b/c/d/e"));
    EXPECT_TRUE(RecordingStore::systemAvailableCapacity(dir / "a/b/c/d/e/"));
    EXPECT_FALSE(RecordingStore::systemAvailableCapacity(dir / "a/b/c/d/e/f"));
}

TEST(RecordingStoreProbes, ReachableMeansAListableFolder) {
    testing::TempDir dir;
    touch(dir / "file.mp4");
    EXPECT_TRUE(RecordingStore::systemDirectoryIsReachable(dir.path()));
    EXPECT_FALSE(RecordingStore::systemDirectoryIsReachable(dir / "missing"));
    // Existing is not enough: a plain file has no entries to list.
    EXPECT_FALSE(RecordingStore::systemDirectoryIsReachable(dir / "file.mp4"));
}

TEST(RecordingStoreProbes, RecoveredRowOfACameraClipIsAnOutputRowWithoutSession) {
    testing::TempDir dir;
    // The name speaks of a camera input, but the recovered row does not take its target from it.
    const auto file = testing::copyMP4({}, dir / "2025-03-01_10-15-00_input_cam-1.mp4");
    const WallClockTime fixed = kBase;
    auto recovered = RecordingStore::recoverRecording(file, [&] { return fixed; });
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->target, RecordingTarget::output());
    EXPECT_FALSE(recovered->sessionID);
    EXPECT_FALSE(recovered->truncated);
    EXPECT_FALSE(recovered->sessionOffsetSeconds);
    EXPECT_EQ(recovered->fileName, file.filename().string());
    // Not a UUID name: a fresh identifier each time.
    EXPECT_NE(recovered->id, RecordingStore::recoverRecording(file)->id);
    // A missing file gives an empty result.
    EXPECT_FALSE(RecordingStore::recoverRecording(dir / "missing.mp4"));
}

}  // namespace
}  // namespace lumetra
