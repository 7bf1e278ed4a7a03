/*
 * Checks how a versioned JSON store treats what it finds in a file or in a defaults key, and what
 * it then lets a save do. Stored bytes are planted first, then a load sorts them into missing,
 * loaded, corrupt or newer schema. That outcome must agree across the returned result, the log,
 * the health registry and the kept copies. Loading before saving matters, because the load decides
 * whether later saves write or are skipped for the session. Most tests share one fixture whose
 * clock is a plain variable, so timestamps and copy names can be compared exactly.
 */
#include "Persistence/PersistedJSONFile.h"

#include "Persistence/DefaultsPersistedBlobStorage.h"
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/ReadOnlyFolder.h"
#include "Persistence/SamplePayload.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

namespace lumetra {
namespace {

using testing::SamplePayload;
using Kind = PersistenceHealth::Issue::Kind;
using File = PersistedJSONFile<SamplePayload>;
using Result = File::LoadResult::Kind;

PersistedBytes bytes(std::string_view text) {
    return PersistedBytes(text.begin(), text.end());
}
std::string text(const PersistedBytes& data) {
    return std::string(data.begin(), data.end());
}

// The instant 2025-03-01 10:15 UTC. It matches savedAt in the JSON constants below and shows up as
// 20250301T101500Z in the names of kept copies, so changing it means changing those texts too.
WallClockTime march1() {
    using namespace std::chrono;
    return sys_days{2025y / 3 / 1} + 10h + 15min;
}

// Equals kValid field by field when called without arguments. A different name makes a save
// distinguishable from what was stored before, and a name that is not UTF-8 makes the encoder
// fail.
SamplePayload sample(std::string name = "stage", std::int64_t version = 1) {
    return SamplePayload{version, std::move(name), march1(), {1, 2, 3}};
}

const std::string kValid =
    R"({"name":"stage","savedAt":"2025-03-01T10:15:00Z","schemaVersion":1,"values":[1,2,3]})";
// Version 2 is above the supported 1, yet the fields the decoder needs are all there and the extra
// key is tolerated, so the load can still hand back a value while refusing to write.
const std::string kNewerDecodable =
    R"({"name":"future","savedAt":"2025-03-01T10:15:00Z","schemaVersion":2,"values":[],"extra":1})";
// Also version 2, but without name, savedAt and values. It shows that the version is judged apart
// from the decode: the result is newer schema, not corrupt.
const std::string kNewerUndecodable = R"({"schemaVersion":2,"layout":"something else"})";
// The version is supported, so the decode result counts, and it fails because savedAt and values
// are absent.
const std::string kUndecodable = R"({"schemaVersion":1,"name":"stage"})";

// One place a payload can live, with the ways to break it.
struct Backend {
    // Goes in front of the situation in the trace, since the same rows run once per backend.
    std::string label;
    std::function<std::shared_ptr<PersistedBlobStorage>(const std::filesystem::path&,
                                                        UserDefaults&)>
        makeStorage;
    // Leaves the stored value in a state the storage cannot read.
    std::function<void(const std::filesystem::path&, UserDefaults&)> makeUnreadable;
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. In both entries the two functions must use the same file name or key, or the broken
// value would sit where the storage does not look.
const std::vector<Backend>& backends() {
    static const std::vector<Backend> list{
        {"file",
         [](const std::filesystem::path& dir, UserDefaults&) {
             return std::make_shared<FilePersistedBlobStorage>(dir / "compositions.json");
         },
         [](const std::filesystem::path& dir, UserDefaults&) {
             // A folder where the file should be: opening works, reading fails.
             std::filesystem::create_directory(dir / "compositions.json");
         }},
        {"defaults",
         [](const std::filesystem::path&, UserDefaults& defaults) {
             return std::make_shared<DefaultsPersistedBlobStorage>(defaults,
                                                                   "lumetra.test.payload");
         },
         [](const std::filesystem::path&, UserDefaults& defaults) {
             // A string is a value the defaults can hold but the storage cannot take as bytes, so
             // the key exists and reading it fails. An absent key would give missing instead.
             defaults.setString("lumetra.test.payload", "not data");
         }},
    };
    return list;
}

// One line of the failure table: what is stored, then what the load and the following save must do
// about it.
struct Row {
    std::string situation;
    // What is stored before the load: nothing, bytes, or an unreadable value.
    std::optional<std::string> stored;
    // Takes priority over stored: when it is true, the backend is broken and no bytes are written.
    bool unreadable = false;
    Result result;
    // The log line's fixed text, or empty for none.
    std::string log;
    std::optional<Kind> issue;
    // Whether a copy of the stored bytes was kept. For corrupt data this goes together with
    // writesAllowed: with a copy kept a save may replace the original, without one it may not.
    bool quarantined = false;
    bool writesAllowed = true;
};

// Member order matters here: the folder must exist before the defaults file is placed in it, and
// the queue before the registry that is created with it. A fresh set is built for each test.
struct PersistedJSONFileTest : ::testing::Test {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PersistenceHealth> health = PersistenceHealth::create(queue);
    // Tests move time by assigning to this. The clock reads it at each call, so stores that
    // already exist see the new time as well.
    WallClockTime now = march1();
    WallClock clock = [this] { return now; };
    testing::LogCapture log;

    // Builds a store that supports version 1 and keeps at most 5 copies, with the encoder and
    // decoder of the compositions payload. Stores made here share the fixture's clock and
    // registry, so their issues are told apart by store name only.
    std::unique_ptr<File> makeFile(
        std::shared_ptr<PersistedBlobStorage> storage,
        PersistedVersionLocation location = PersistedVersionLocation::inlineKey("schemaVersion")) {
        return std::make_unique<File>(std::move(storage), 1, std::move(location),
                                      PersistedPayloads::compositions().encoder,
                                      PersistedPayloads::compositions().decoder, 5, clock, health);
    }

    // Picks one store's issues out of the fixture's registry and keeps their order. Comparing the
    // whole list with an expected one also proves that no further issue stands for that store.
    std::vector<Kind> kinds(const std::string& store) const {
        std::vector<Kind> list;
        for (const auto& issue : health->allIssues()) {
            if (issue.store == store) {
                list.push_back(issue.kind);
            }
        }
        return list;
    }
};

// Runs seven rows against two backends, 14 cases in all. The dividing line is whether the original
// bytes are at risk: unreadable values and newer schemas block saving, while corrupt bytes that
// could be copied do not.
TEST_F(PersistedJSONFileTest, FailureTableHoldsRowByRowForFilesAndDefaults) {
    const std::vector<Row> rows{
        {"nothing stored", std::nullopt, false, Result::missing, "", std::nullopt, false, true},
        {"storage read fails", std::nullopt, true, Result::corrupt, "cannot decode", Kind::corrupt,
         false, false},
        {"bytes do not decode", kUndecodable, false, Result::corrupt, "cannot decode",
         Kind::corrupt, true, true},
        {"not JSON at all", "{\"name\": ", false, Result::corrupt, "cannot decode", Kind::corrupt,
         true, true},
        {"newer schema that decodes", kNewerDecodable, false, Result::newerSchema,
         "is newer than supported", Kind::newerSchema, false, false},
        {"newer schema that does not decode", kNewerUndecodable, false, Result::newerSchema,
         "is newer than supported", Kind::newerSchema, false, false},
        {"decodes", kValid, false, Result::loaded, "", std::nullopt, false, true},
    };
    for (const auto& backend : backends()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(backend.label + ": " + row.situation);
            // A new folder and defaults store for each case, so neither stored bytes nor kept
            // copies carry over to the next row.
            testing::TempDir place;
            UserDefaults store(place / "defaults.json");
            auto storage = backend.makeStorage(place.path(), store);
            if (row.unreadable) {
                backend.makeUnreadable(place.path(), store);
            } else if (row.stored) {
                // Going through the storage lets one row serve both backends, and a failed setup
                // stops the test before it can pass for the wrong reason.
                ASSERT_TRUE(storage->write(bytes(*row.stored)));
            }
            // A registry of its own for each case, so the issue counts after the load start from
            // zero.
            auto health = PersistenceHealth::create(queue);
            File file(PersistedPayloads::compositions(), storage, clock, health);
            // Drops lines logged during setup, because the count below must cover the load alone.
            log.clear();

            auto result = file.load();
            EXPECT_EQ(result.kind(), row.result);
            const auto name = storage->name();
            const auto lines = log.matching(LogCategory::storage, "[Persistence] " + name + ": ");
            if (row.log.empty()) {
                EXPECT_TRUE(lines.empty());
            } else {
                // A fatal check, since lines[0] is read next and would be out of range on an empty
                // list.
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].message.find(row.log), std::string::npos) << lines[0].message;
                EXPECT_EQ(lines[0].level, LogLevel::error);
            }
            const auto issues = health->allIssues();
            if (row.issue) {
                ASSERT_EQ(issues.size(), 1u);
                EXPECT_EQ(issues[0].kind, *row.issue);
                EXPECT_EQ(issues[0].store, name);
                EXPECT_EQ(issues[0].at, now);
                EXPECT_EQ(issues[0].quarantinedAs.has_value(), row.quarantined);
            } else {
                EXPECT_TRUE(issues.empty());
            }
            if (result.kind() == Result::corrupt) {
                EXPECT_EQ(result.failure()->quarantinedAs.has_value(), row.quarantined);
                // The caller and the registry must be given the same explanation, so a message
                // shown from either source agrees with the other.
                EXPECT_EQ(result.failure()->reason, issues[0].detail);
                // With no copy kept, the log has to say so in place of a copy name. This is the
                // row where the storage read itself failed.
                if (!row.quarantined) {
                    EXPECT_NE(lines[0].message.find("original kept as (not preserved)"),
                              std::string::npos);
                }
            }
            EXPECT_EQ(storage->quarantineNames().size(), row.quarantined ? 1u : 0u);
            EXPECT_EQ(file.writesBlocked(), !row.writesAllowed);

            // The save after the load: written, or skipped while the stored bytes stay as they are.
            const auto before = storage->read();
            log.clear();
            EXPECT_EQ(file.save(sample("after")), row.writesAllowed);
            if (row.writesAllowed) {
                // Loading again through the same object shows that a save after corrupt or missing
                // data leaves a payload that decodes back to an equal value.
                auto reread = file.load();
                ASSERT_EQ(reread.kind(), Result::loaded);
                EXPECT_EQ(*reread.value(), sample("after"));
                EXPECT_TRUE(kinds(name).empty());
            } else {
                EXPECT_EQ(
                    log.count(LogCategory::storage,
                              "[Persistence] " + name + ": write skipped (read-only this session)"),
                    1u);
                // A skipped write is logged below error level: the error was already logged by the
                // load that blocked writing.
                EXPECT_EQ(log.matching(LogCategory::storage, "write skipped")[0].level,
                          LogLevel::standard);
                const auto after = storage->read();
                EXPECT_EQ(before.has_value(), after.has_value());
                // A read that failed has no bytes to compare, so for it the has_value check above
                // is the whole test.
                if (before && after) {
                    EXPECT_EQ(*before, *after);
                }
                // Searched for instead of expected at a fixed position, because the issue raised
                // by the load can be listed beside it.
                bool skipped = false;
                for (const auto& issue : health->allIssues()) {
                    skipped |= issue.kind == Kind::readOnlySkipped &&
                               issue.detail ==
                                   "changes are not being saved (file is read-only this session)";
                }
                EXPECT_TRUE(skipped);
            }
        }
    }
}

// A file over the size limit counts as unreadable, not as undecodable. No copy is made, so the
// original has to be protected by refusing to write.
TEST_F(PersistedJSONFileTest, OversizedStateAndDefaultsFilesAreReadErrorsAndKeptAsTheyAre) {
    // Sparse files: they take no disk space, and nothing may be allocated for their length.
    for (const std::uintmax_t size :
         {std::uintmax_t(maxPersistedFileBytes) + 1, std::uintmax_t(1) << 40}) {
        SCOPED_TRACE(size);
        testing::TempDir place;
        const auto state = place / "compositions.json";
        const auto settings = place / "defaults.json";
        for (const auto& path : {state, settings}) {
            // The temporary stream closes at the end of this statement, so the byte is in the file
            // before the resize. The extended part reads as zeros.
            std::ofstream(path).put('{');
            std::filesystem::resize_file(path, size);
        }
        File file(PersistedPayloads::compositions(),
                  std::make_shared<FilePersistedBlobStorage>(state), clock, health);
        const auto result = file.load();
        ASSERT_EQ(result.kind(), Result::corrupt);
        EXPECT_NE(result.failure()->reason.find("too large"), std::string::npos)
            << result.failure()->reason;
        EXPECT_FALSE(result.failure()->quarantinedAs);
        EXPECT_FALSE(file.save(sample()));

        // The defaults store reports no error when it is constructed. The failed read shows only
        // as an empty key list and later as a flush that returns false.
        UserDefaults oversized(settings);
        EXPECT_TRUE(oversized.keys().empty());
        oversized.setInteger("k", 1);
        EXPECT_FALSE(oversized.flush());
        // An unchanged length shows that neither the refused save nor the failed flush replaced a
        // file.
        for (const auto& path : {state, settings}) {
            EXPECT_EQ(std::filesystem::file_size(path), size);
        }
    }
}

// A failed write is treated as temporary, unlike an unreadable original: it raises an issue but
// does not block the store, so a later save can succeed and clear it.
TEST_F(PersistedJSONFileTest, FailedWriteIsReportedAndTheNextGoodSaveClearsIt) {
    std::filesystem::create_directory(dir / "locked");
    auto file =
        makeFile(std::make_shared<FilePersistedBlobStorage>(dir / "locked/compositions.json"));
    testing::makeReadOnly(dir / "locked");
    // Permission bits do not stop root, so the save runs as an unprivileged user. Otherwise it
    // would succeed when the tests run as root.
    EXPECT_FALSE(testing::asUnprivilegedUser([&] { return file->save(sample()); }));
    EXPECT_EQ(log.count(LogCategory::storage, "[Persistence] compositions.json: write failed: "),
              1u);
    ASSERT_EQ(kinds("compositions.json"), std::vector<Kind>{Kind::writeFailed});
    EXPECT_FALSE(health->allIssues()[0].detail.empty());
    EXPECT_FALSE(file->writesBlocked());

    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_TRUE(file->save(sample()));
    EXPECT_TRUE(kinds("compositions.json").empty());

    // An encoding failure (text that is not UTF-8) is a failed write too.
    auto inDefaults = makeFile(std::make_shared<DefaultsPersistedBlobStorage>(defaults, "k"));
    EXPECT_FALSE(inDefaults->save(sample("\xff\xfe")));
    EXPECT_EQ(kinds("k"), std::vector<Kind>{Kind::writeFailed});
    // Encoding comes before storing, so a payload that cannot be encoded leaves no key behind.
    EXPECT_FALSE(defaults.contains("k"));
    EXPECT_TRUE(inDefaults->save(sample()));
    EXPECT_TRUE(kinds("k").empty());
}

// Covers two moments at which defaults can fail: at the save, when the store is already known to
// be blocked, and after it, when the save only changed memory and the disk write goes wrong later.
TEST_F(PersistedJSONFileTest, DefaultsPayloadsReportABlockedStoreAndALaterFailedDiskWrite) {
    // Blocked: the defaults file could not be read, so nothing is ever written.
    std::filesystem::create_directories(dir / "blocked.json" / "keep");
    UserDefaults blocked(dir / "blocked.json");
    // Both version locations are tried because a sidecar adds a second key to the save. The second
    // round still finds a single issue for "b", so a repeated failure of one store does not pile
    // up.
    for (const auto& location : {PersistedVersionLocation::inlineKey("schemaVersion"),
                                 PersistedVersionLocation::sidecar()}) {
        auto file =
            makeFile(std::make_shared<DefaultsPersistedBlobStorage>(blocked, "b"), location);
        EXPECT_FALSE(file->save(sample()));
        ASSERT_EQ(kinds("b"), std::vector<Kind>{Kind::writeFailed});
        EXPECT_NE(health->allIssues()[0].detail.find("read-only this session"), std::string::npos);
        EXPECT_FALSE(blocked.contains("b"));
    }

    // The disk write after a save fails (its folder became a file): the save said true, the
    // flush reaches the registry.
    const auto folder = dir / "config";
    std::filesystem::create_directory(folder);
    // Has to be created while the folder still exists. It then starts out readable and not
    // blocked, which is what lets the save below return true.
    UserDefaults later(folder / "defaults.json");
    auto file = makeFile(std::make_shared<DefaultsPersistedBlobStorage>(later, "d"),
                         PersistedVersionLocation::sidecar());
    // This call removes only an empty folder, so it relies on the defaults not having been written
    // to disk yet.
    std::filesystem::remove(folder);
    std::ofstream(folder) << "x";
    EXPECT_TRUE(file->save(sample()));
    EXPECT_FALSE(later.flush());
    ASSERT_EQ(kinds("d"), std::vector<Kind>{Kind::writeFailed});
    // The issue for "b" from the loop above can still be listed, so the newest one is taken from
    // the end. Its detail has to name the path that failed.
    EXPECT_NE(health->allIssues().back().detail.find("config"), std::string::npos);
    EXPECT_EQ(log.count(LogCategory::storage, "[Persistence] d: write failed: "), 1u);

    // The folder comes back: the next disk write clears the issue.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    // A change to an unrelated key is enough. The defaults share one file, so a flush that
    // succeeds also puts the earlier payload of "d" on disk.
    later.setInteger("other", 1);
    EXPECT_TRUE(later.flush());
    EXPECT_TRUE(kinds("d").empty());
}

// Keeping a copy must not fill the disk: the same bad bytes are copied once however often they are
// loaded, and different ones push out the oldest copies.
TEST_F(PersistedJSONFileTest, UnreadableCompositionsAreKeptOnceAndAtMostFiveCopies) {
    const auto path = dir / "compositions.json";
    // Builds a new store for each call, as a program start would, so whether a copy already exists
    // has to be found out from the folder and not from memory.
    auto launch = [&] {
        return makeFile(std::make_shared<FilePersistedBlobStorage>(path))->load();
    };
    ASSERT_TRUE(writeFileAtomically(path, std::string_view(kUndecodable)));
    std::optional<std::string> firstName;
    for (int i = 0; i < 3; ++i) {
        // The loads happen at 10:15, 10:16 and 10:17 with identical bytes. The reported name stays
        // the one from 10:15, so the existing copy is reused.
        now = march1() + std::chrono::minutes(i);
        auto result = launch();
        ASSERT_EQ(result.kind(), Result::corrupt);
        EXPECT_EQ(result.failure()->quarantinedAs, "compositions.json.corrupt-20250301T101500Z");
    }
    EXPECT_EQ(FilePersistedBlobStorage(path).quarantineNames().size(), 1u);

    for (int i = 0; i < 6; ++i) {
        now = march1() + std::chrono::hours(1 + i);
        // One to six trailing spaces make the bytes differ in each round, with times from 11:15 to
        // 16:15. With the copy from 10:15 that makes seven, and the two oldest have to go, leaving
        // 12:15 as the first name.
        ASSERT_TRUE(writeFileAtomically(path, kUndecodable + std::string(i + 1, ' ')));
        EXPECT_EQ(launch().kind(), Result::corrupt);
    }
    auto names = FilePersistedBlobStorage(path).quarantineNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names.front(), "compositions.json.corrupt-20250301T121500Z");
    EXPECT_EQ(names.back(), "compositions.json.corrupt-20250301T161500Z");
    // The unreadable bytes are still in place until the store saves.
    EXPECT_EQ(text(*readFile(path)), kUndecodable + std::string(6, ' '));
}

// Missing means that there is no file at all. A file of length zero is something that went wrong,
// so it is reported and copied like other bytes that do not decode.
TEST_F(PersistedJSONFileTest, ZeroBytesAreCorruptAndKeptNotMissing) {
    ASSERT_TRUE(writeFileAtomically(dir / "compositions.json", std::string_view("")));
    auto result =
        makeFile(std::make_shared<FilePersistedBlobStorage>(dir / "compositions.json"))->load();
    ASSERT_EQ(result.kind(), Result::corrupt);
    EXPECT_EQ(result.failure()->quarantinedAs, "compositions.json.corrupt-20250301T101500Z");
}

// Refusing to write protects data of a newer build, and the refusal must stay visible: the
// registry keeps one entry with the latest time, while the log gets a line for each attempt.
TEST_F(PersistedJSONFileTest, NewerSchemaIsNeverRewrittenAndEverySaveIsRecorded) {
    const auto path = dir / "compositions.json";
    ASSERT_TRUE(writeFileAtomically(path, std::string_view(kNewerDecodable)));
    auto file = makeFile(std::make_shared<FilePersistedBlobStorage>(path));
    auto result = file->load();
    ASSERT_EQ(result.kind(), Result::newerSchema);
    EXPECT_EQ(result.version(), 2);
    ASSERT_TRUE(result.value());
    EXPECT_EQ(result.value()->name, "future");
    EXPECT_EQ(log.count(LogCategory::storage,
                        "[Persistence] compositions.json: schemaVersion 2 is newer than supported "
                        "1; read-only this session"),
              1u);
    ASSERT_EQ(health->allIssues().size(), 1u);
    EXPECT_EQ(health->allIssues()[0].detail,
              "schemaVersion 2 is newer than this build supports (1); not overwritten");

    for (int i = 0; i < 10; ++i) {
        now = march1() + std::chrono::seconds(i + 1);
        EXPECT_FALSE(file->save(sample(std::to_string(i))));
        auto skipped = health->allIssues();
        // The count stays at two through ten saves: the newer schema issue from the load, and one
        // skipped issue whose time is moved forward.
        ASSERT_EQ(skipped.size(), 2u);
        EXPECT_EQ(skipped[1].kind, Kind::readOnlySkipped);
        EXPECT_EQ(skipped[1].at, now);
    }
    EXPECT_EQ(log.count(LogCategory::storage, "write skipped (read-only this session)"), 10u);
    EXPECT_EQ(text(*readFile(path)), kNewerDecodable);
    // With the version inside the payload no sidecar belongs to the file, and a skipped save must
    // not create one.
    EXPECT_FALSE(std::filesystem::exists(dir / "compositions.json.schema"));
    EXPECT_TRUE(FilePersistedBlobStorage(path).quarantineNames().empty());
}

TEST_F(PersistedJSONFileTest, VersionProbe) {
    struct Case {
        std::string stored;
        Result result;
        // Corrupt results report 0 here. In the last case 0 is the version actually stored, which
        // is below the supported 1 and therefore loads.
        std::int64_t version;
    };
    // The value matters, not the spelling: 2.0 is whole and counts as 2, while "2", 2.5 and a
    // number beyond 64 bits count as 1. An array at the top has no version of its own, so the 3
    // inside its element is not used.
    const std::vector<Case> cases{
        // A version that is not a whole number counts as 1, so the payload is a current one.
        {R"({"name":"a","savedAt":"2025-03-01T10:15:00Z","schemaVersion":"2","values":[]})",
         Result::corrupt, 0},
        {R"({"name":"a","savedAt":"2025-03-01T10:15:00Z","schemaVersion":2.0,"values":[]})",
         Result::newerSchema, 2},
        {R"({"schemaVersion":2.5})", Result::corrupt, 0},
        {R"({"schemaVersion":99999999999999999999})", Result::corrupt, 0},
        {R"([{"schemaVersion":3}])", Result::corrupt, 0},
        {R"({"schemaVersion":3})", Result::newerSchema, 3},
        {R"({"schemaVersion":0,"name":"a","savedAt":"2025-03-01T10:15:00Z","values":[]})",
         Result::loaded, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.stored.substr(0, 80));
        testing::TempDir place;
        FilePersistedBlobStorage probe(place / "compositions.json");
        ASSERT_TRUE(probe.write(bytes(entry.stored)));
        // Makes a second storage object by copying the first. Both point at the same file, so the
        // store finds the bytes written through probe.
        auto result = makeFile(std::make_shared<FilePersistedBlobStorage>(probe))->load();
        EXPECT_EQ(result.kind(), entry.result);
        EXPECT_EQ(result.version(), entry.version);
    }

    // A version stored as a string counts as 1: a payload type that accepts it loads.
    testing::TempDir place;
    ASSERT_TRUE(
        writeFileAtomically(place / "x.json", std::string_view(R"({"schemaVersion":"7"})")));
    // With plain JSON as the payload type any parsed document decodes, so the version alone
    // settles the outcome. Taken as 7 it would be newer than 1; taken as 1 it loads.
    PersistedJSONFile<nlohmann::json> generic(
        std::make_shared<FilePersistedBlobStorage>(place / "x.json"), 1,
        PersistedVersionLocation::inlineKey("schemaVersion"), {}, {}, 5, clock, health);
    EXPECT_EQ(generic.load().kind(), PersistedLoadResult<nlohmann::json>::Kind::loaded);
}

// Covers the version kept in a file beside the payload, from lenient reading of a bad sidecar to
// leaving both files alone when it is newer.
TEST_F(PersistedJSONFileTest, SidecarVersion) {
    const auto path = dir / "index.json";
    // A second handle on the same path, used to plant payloads and sidecars without going through
    // the store under test.
    FilePersistedBlobStorage storage(path);
    auto file = makeFile(std::make_shared<FilePersistedBlobStorage>(path),
                         PersistedVersionLocation::sidecar());
    ASSERT_TRUE(storage.write(bytes(kValid)));
    // Missing, or text, reads as 1.
    EXPECT_EQ(file->load().kind(), Result::loaded);
    ASSERT_TRUE(writeFileAtomically(dir / "index.json.schema", std::string_view("one\n")));
    EXPECT_EQ(file->load().kind(), Result::loaded);
    // A save writes the supported version whatever the sidecar held before, so 0 becomes 1.
    ASSERT_TRUE(writeFileAtomically(dir / "index.json.schema", std::string_view("0\n")));
    EXPECT_TRUE(file->save(sample()));
    EXPECT_EQ(text(*readFile(dir / "index.json.schema")), "1\n");

    // The sidecar alone decides: an undecodable payload with a newer sidecar is left alone.
    ASSERT_TRUE(storage.write(bytes(R"({"other":"layout"})")));
    ASSERT_TRUE(storage.writeSchemaSidecar(2));
    // A new store, so the decision comes from the files as they are now and not from the loads and
    // the save above.
    auto later = makeFile(std::make_shared<FilePersistedBlobStorage>(path),
                          PersistedVersionLocation::sidecar());
    auto result = later->load();
    EXPECT_EQ(result.kind(), Result::newerSchema);
    EXPECT_FALSE(result.value());
    EXPECT_EQ(kinds("index.json"), std::vector<Kind>{Kind::newerSchema});
    EXPECT_FALSE(later->save(sample()));
    EXPECT_EQ(text(*readFile(path)), R"({"other":"layout"})");
    EXPECT_EQ(storage.readSchemaSidecar(), 2);
}

TEST_F(PersistedJSONFileTest, ASidecarThatCannotBeWrittenFailsTheSaveBeforeThePayloadChanges) {
    // Otherwise a newer payload would sit beside an older version number, and an older build
    // would read it as its own and write over it.
    const auto path = dir / "index.json";
    FilePersistedBlobStorage storage(path);
    ASSERT_TRUE(storage.write(bytes(kValid)));
    // A folder that is not empty blocks the sidecar path while the payload path stays writable, so
    // only the order of the two writes keeps the old payload intact.
    std::filesystem::create_directories(dir / "index.json.schema" / "in the way");
    auto file = makeFile(std::make_shared<FilePersistedBlobStorage>(path),
                         PersistedVersionLocation::sidecar());
    EXPECT_FALSE(file->save(sample("after")));
    EXPECT_EQ(text(*readFile(path)), kValid);
    ASSERT_EQ(kinds("index.json"), std::vector<Kind>{Kind::writeFailed});
    EXPECT_NE(health->allIssues()[0].detail.find("schema sidecar"), std::string::npos);
    EXPECT_EQ(log.count(LogCategory::storage, "[Persistence] index.json: write failed: "), 1u);

    // The blocking folder has contents, so it takes a recursive removal before the save can be
    // tried again.
    std::filesystem::remove_all(dir / "index.json.schema");
    EXPECT_TRUE(file->save(sample("after")));
    EXPECT_EQ(storage.readSchemaSidecar(), 1);
    EXPECT_TRUE(kinds("index.json").empty());
}

// The corrupt bytes were copied at the load, so the save may replace them, and the issue must be
// gone once a good payload is in place.
TEST_F(PersistedJSONFileTest, LoadClearsAnEarlierCorruptIssue) {
    const auto path = dir / "compositions.json";
    ASSERT_TRUE(writeFileAtomically(path, std::string_view(kUndecodable)));
    auto file = makeFile(std::make_shared<FilePersistedBlobStorage>(path));
    ASSERT_EQ(file->load().kind(), Result::corrupt);
    EXPECT_EQ(kinds("compositions.json"), std::vector<Kind>{Kind::corrupt});
    const auto revision = health->revision();
    EXPECT_TRUE(file->save(sample()));
    EXPECT_EQ(file->load().kind(), Result::loaded);
    EXPECT_TRUE(kinds("compositions.json").empty());
    // Save and load together raise the revision by exactly one: clearing the issue is a change,
    // and the call that finds nothing left to clear adds none.
    EXPECT_EQ(health->revision(), revision + 1);
}

// Pins the wording of failure reasons, which reach both the log and the registry. Each reason
// names the problem and, where there is one, the path of the member.
TEST_F(PersistedJSONFileTest, DescribedReasons) {
    struct Case {
        std::string stored;
        std::string reason;
    };
    const std::vector<Case> cases{
        {R"({"schemaVersion":1,"name":"a","values":[]})", "missing key 'savedAt'"},
        {R"({"schemaVersion":1,"name":5,"savedAt":"2025-03-01T10:15:00Z","values":[]})",
         "type must be string, but is number at name"},
        {R"({"schemaVersion":1,"name":"a","savedAt":"yesterday","values":[]})",
         "Expected date string to be ISO8601-formatted. at savedAt"},
        {R"({"schemaVersion":1,"name":"a","savedAt":"2025-03-01T10:15:00Z","values":[1,"x"]})",
         "type must be number, but is string at values"},
        {R"({"schemaVersion":1,"name":"a","values":)" + std::string(200000, '[') +
             std::string(200000, ']') + "}",
         "nested deeper than 128 levels"},
    };
    for (const auto& entry : cases) {
        // Cut to 80 characters because the deeply nested case is over 400,000 characters long and
        // would flood a failure message.
        SCOPED_TRACE(entry.stored.substr(0, 80));
        testing::TempDir place;
        ASSERT_TRUE(writeFileAtomically(place / "compositions.json", entry.stored));
        auto result =
            makeFile(std::make_shared<FilePersistedBlobStorage>(place / "compositions.json"))
                ->load();
        ASSERT_EQ(result.kind(), Result::corrupt);
        EXPECT_EQ(result.failure()->reason, entry.reason);
    }

    // Nested members carry the whole path.
    const nlohmann::json nested = {{"outer", {{"inner", "x"}}}};
    try {
        std::int64_t value = 0;
        nlohmann::json inner;
        decodeMember(nested, "outer", inner);
        try {
            decodeMember(inner, "inner", value);
        } catch (...) {
            // The inner decode reports only "inner". Wrapping the caught error puts the outer name
            // in front, so a decoder for nested types has to do this at each level.
            throw decodingErrorAt("outer", std::current_exception());
        }
        // Reached only if no error was thrown, so a decode that wrongly succeeds cannot pass
        // unnoticed.
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_EQ(PersistedJSONFileCore::describe(error),
                  "type must be number, but is string at outer.inner");
    }
    // 403 is the JSON library's error for an absent key. Its text is reworded to match the reason
    // given when decodeMember finds a key missing.
    EXPECT_EQ(PersistedJSONFileCore::describe(
                  nlohmann::json::out_of_range::create(403, "key 'layout' not found", nullptr)),
              "missing key 'layout'");

    // An integer under the key is readable as a setting but not as payload bytes. The load
    // therefore fails before decoding, there is nothing to copy, and writing is blocked.
    defaults.setInteger("lumetra.templates", 3);
    auto file =
        makeFile(std::make_shared<DefaultsPersistedBlobStorage>(defaults, "lumetra.templates"));
    auto result = file->load();
    ASSERT_EQ(result.kind(), Result::corrupt);
    EXPECT_EQ(result.failure()->reason, "defaults value for lumetra.templates is not Data");
    EXPECT_FALSE(result.failure()->quarantinedAs);
    EXPECT_TRUE(file->writesBlocked());
}

}  // namespace
}  // namespace lumetra
