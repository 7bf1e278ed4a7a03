/*
 * Checks two stores for a persisted payload, one in a file and one in the user defaults, and the
 * quarantine that keeps unreadable payloads. Both stores hold the payload, a schema version beside
 * it and copies named with ".corrupt-", a UTC time and, on a clash, a counter. PersistedQuarantine
 * works on top of a store: it reuses a copy with equal bytes, otherwise adds one and prunes old
 * ones. Times are passed in, so the tests can predict the names.
 */
#include "Persistence/DefaultsPersistedBlobStorage.h"
#include "Persistence/FilePersistedBlobStorage.h"
#include "Persistence/PersistedQuarantine.h"

#include "Persistence/ReadOnlyFolder.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

namespace lumetra {
namespace {

using testing::TempDir;

PersistedBytes bytes(std::string_view text) {
    return PersistedBytes(text.begin(), text.end());
}

// sys_days counts in UTC, so the result doesn't depend on the machine's time zone: stamp(2025, 3,
// 1, 10, 15, 0) appears in copy names as 20250301T101500Z.
WallClockTime stamp(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second};
}

// A failed stat leaves the zeroed struct as it was and gives mode 0, which fails the checks below
// instead of passing by chance.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(FilePersistedBlobStorage, WriteMakesMissingFoldersAndReadTellsNothingFromEmpty) {
    TempDir dir;
    FilePersistedBlobStorage storage(dir / "a/b/index.json");
    EXPECT_EQ(storage.name(), "index.json");
    // The result has two layers: the outer one tells success from an error, the inner one a
    // payload from none. A missing file is a success without a payload.
    auto missing = storage.read();
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(storage.write(bytes("")).has_value());
    auto empty = storage.read();
    ASSERT_TRUE(empty.has_value() && empty->has_value());
    EXPECT_TRUE((*empty)->empty());

    ASSERT_TRUE(storage.write(bytes("[1]")).has_value());
    EXPECT_EQ(**storage.read(), bytes("[1]"));
}

TEST(FilePersistedBlobStorage, FailuresCarryTheFileSystemError) {
    TempDir dir;
    // A folder in the payload's place exists but can't be read as a file, so this must be an error
    // and not "missing".
    std::filesystem::create_directory(dir / "index.json");
    FilePersistedBlobStorage unreadable(dir / "index.json");
    auto read = unreadable.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().description.find("index.json"), std::string::npos);

    std::filesystem::create_directory(dir / "locked");
    testing::makeReadOnly(dir / "locked");
    FilePersistedBlobStorage locked(dir / "locked/index.json");
    // Root is not held back by folder permissions, so the write has to run as another user to
    // fail.
    auto written = testing::asUnprivilegedUser([&] { return locked.write(bytes("{}")); });
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().description.empty());
}

TEST(FilePersistedBlobStorage, QuarantineNamesListOnlyCopiesOfThisPayloadInOrder) {
    TempDir dir;
    // Left out of the result are the payload, its sidecar, the ".corrupt" name without a time and
    // the copy that belongs to other.json. The rest come oldest first, with the plain name ahead
    // of its "-2".
    for (const char* name :
         {"index.json", "index.json.schema", "index.json.corrupt",
          "index.json.corrupt-20250301T101500Z-2", "index.json.corrupt-20250301T101500Z",
          "other.json.corrupt-20250301T101500Z", "index.json.corrupt-20240101T000000Z"}) {
        ASSERT_TRUE(writeFileAtomically(dir / name, std::string_view("x")).has_value());
    }
    FilePersistedBlobStorage storage(dir / "index.json");
    const std::vector<std::string> expected{"index.json.corrupt-20240101T000000Z",
                                            "index.json.corrupt-20250301T101500Z",
                                            "index.json.corrupt-20250301T101500Z-2"};
    EXPECT_EQ(storage.quarantineNames(), expected);
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(FilePersistedBlobStorage(dir / "gone/index.json").quarantineNames().empty());
}

TEST(FilePersistedBlobStorage, StoreQuarantineCopiesThePayloadFileOrWritesTheBytes) {
    TempDir dir;
    FilePersistedBlobStorage storage(dir / "compositions.json");
    // No payload file exists yet, so the copy can only be made from the bytes passed in.
    auto first = storage.storeQuarantine(bytes("given"), "20250301T101500Z");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "compositions.json.corrupt-20250301T101500Z");
    EXPECT_EQ(storage.readQuarantine(*first), bytes("given"));

    ASSERT_TRUE(storage.write(bytes("on disk")).has_value());
    // Now the file exists and wins over the argument: the copy holds "on disk" although "given" is
    // passed. The time is the same as before, so the names get counters, which begin at 2.
    auto second = storage.storeQuarantine(bytes("given"), "20250301T101500Z");
    auto third = storage.storeQuarantine(bytes("given"), "20250301T101500Z");
    ASSERT_TRUE(second.has_value() && third.has_value());
    EXPECT_EQ(*second, "compositions.json.corrupt-20250301T101500Z-2");
    EXPECT_EQ(*third, "compositions.json.corrupt-20250301T101500Z-3");
    EXPECT_EQ(storage.readQuarantine(*second), bytes("on disk"));

    storage.removeQuarantine(*first);
    // Removing a name that isn't there does nothing, so of three copies two are left.
    storage.removeQuarantine("never-there");
    EXPECT_EQ(storage.quarantineNames().size(), 2u);
    EXPECT_FALSE(storage.readQuarantine(*first).has_value());
}

TEST(FilePersistedBlobStorage, SecretsAndTheirCopiesAreOwnerOnly) {
    TempDir dir;
    // The flag has to reach each file made from the secret: the payload, its quarantine copy and
    // the sidecar.
    FilePersistedBlobStorage storage(dir / "livekit-credentials.json", /*ownerOnly=*/true);
    ASSERT_TRUE(storage.write(bytes("{\"apiSecret\":\"s\"}")).has_value());
    EXPECT_EQ(modeOf(storage.url()), 0600u);
    auto copy = storage.storeQuarantine(bytes("x"), "20250301T101500Z");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(modeOf(dir / *copy), 0600u);
    ASSERT_TRUE(storage.writeSchemaSidecar(1));
    EXPECT_EQ(modeOf(storage.sidecarURL()), 0600u);

    FilePersistedBlobStorage plain(dir / "compositions.json");
    ASSERT_TRUE(plain.write(bytes("{}")).has_value());
    // Asks for a read bit for group or others, not for an exact mode, since the umask has a say:
    // 0644 and 0640 both pass.
    EXPECT_NE(modeOf(plain.url()) & 0044, 0u);
}

TEST(FilePersistedBlobStorage, SidecarText) {
    // Accepted is one decimal integer with at most one sign and white space around it. The largest
    // 64-bit value, 9223372036854775807, is read; one more gives nothing rather than wrapping
    // round. Fractions, hexadecimal and a second number are refused as a whole, not read up to the
    // first odd character.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {" 3\n", 3},
        {"1\n", 1},
        {"+7", 7},
        {"-2\r\n", -2},
        {"\t9223372036854775807 ", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"3.0", std::nullopt},
        {"three", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"+", std::nullopt},
        {"+-3", std::nullopt},
        {"3 4", std::nullopt},
        {"0x3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FilePersistedBlobStorage::parseSchemaSidecar(text), expected) << text;
    }

    TempDir dir;
    FilePersistedBlobStorage storage(dir / "index.json");
    EXPECT_FALSE(storage.readSchemaSidecar().has_value());
    ASSERT_TRUE(writeFileAtomically(dir / "index.json.schema", std::string_view(" 3\n")));
    EXPECT_EQ(storage.readSchemaSidecar(), 3);
    ASSERT_TRUE(storage.writeSchemaSidecar(1));
    EXPECT_EQ(*readFile(dir / "index.json.schema"), bytes("1\n"));
}

TEST(DefaultsPersistedBlobStorage, PayloadSidecarAndQuarantineKeys) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    DefaultsPersistedBlobStorage storage(defaults, "lumetra.templates");
    EXPECT_EQ(storage.name(), "lumetra.templates");
    EXPECT_FALSE(storage.read()->has_value());
    ASSERT_TRUE(storage.write(bytes("[]")).has_value());
    EXPECT_EQ(**storage.read(), bytes("[]"));

    // A value of the wrong type is an error that names the key, so it can't be mistaken for a
    // payload that was never saved.
    defaults.setString("lumetra.midi.learnmap", "not data");
    auto wrong = DefaultsPersistedBlobStorage(defaults, "lumetra.midi.learnmap").read();
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().description, "defaults value for lumetra.midi.learnmap is not Data");

    auto first = storage.storeQuarantine(bytes("a"), "20250301T101500Z");
    auto second = storage.storeQuarantine(bytes("b"), "20250301T101500Z");
    // Two decoys that must not be listed: the first has no time after ".corrupt", the second
    // belongs to a longer key that begins with the same text.
    defaults.setString("lumetra.templates.corrupt", "x");
    defaults.setString("lumetra.templatesX.corrupt-20250301T101500Z", "x");
    EXPECT_EQ(*first, "lumetra.templates.corrupt-20250301T101500Z");
    EXPECT_EQ(*second, "lumetra.templates.corrupt-20250301T101500Z-2");
    EXPECT_EQ(storage.quarantineNames(), (std::vector<std::string>{*first, *second}));
    EXPECT_EQ(storage.readQuarantine(*second), bytes("b"));
    storage.removeQuarantine(*first);
    EXPECT_EQ(storage.quarantineNames(), (std::vector<std::string>{*second}));

    EXPECT_FALSE(storage.readSchemaSidecar().has_value());
    ASSERT_TRUE(storage.writeSchemaSidecar(1));
    EXPECT_EQ(defaults.integer("lumetra.templates.schemaVersion"), 1);
    EXPECT_EQ(storage.readSchemaSidecar(), 1);
    // A JSON number counts when it is whole, so 3.0 gives 3 and 2.5 gives nothing. Strings and
    // booleans are not converted.
    const std::vector<std::pair<nlohmann::json, std::optional<std::int64_t>>> sidecars{
        {3.0, 3}, {2.5, std::nullopt}, {"2", std::nullopt}, {true, std::nullopt}, {-4, -4}};
    for (const auto& [value, expected] : sidecars) {
        defaults.setJSON("lumetra.templates.schemaVersion", value);
        EXPECT_EQ(storage.readSchemaSidecar(), expected) << value.dump();
    }
}

// Members are built in the order they are declared, and storage takes its path from dir, so dir
// must stay first.
struct QuarantineTest : ::testing::Test {
    TempDir dir;
    FilePersistedBlobStorage storage{dir / "compositions.json"};
    WallClockTime at = stamp(2025, 3, 1, 10, 15, 0);
};

TEST_F(QuarantineTest, SameBytesReuseTheirCopyAndDifferentBytesInOneSecondGetACounter) {
    auto first = PersistedQuarantine::preserve(bytes("bad"), storage, 5, at);
    EXPECT_EQ(first, "compositions.json.corrupt-20250301T101500Z");
    // The match goes by content, not by time: an hour later the same bytes still give the first
    // name, and no second copy is made.
    auto again =
        PersistedQuarantine::preserve(bytes("bad"), storage, 5, at + std::chrono::hours(1));
    EXPECT_EQ(again, first);
    EXPECT_EQ(storage.quarantineNames().size(), 1u);

    auto other = PersistedQuarantine::preserve(bytes("worse"), storage, 5, at);
    EXPECT_EQ(other, "compositions.json.corrupt-20250301T101500Z-2");
    EXPECT_EQ(storage.quarantineNames().size(), 2u);
}

TEST_F(QuarantineTest, KeepsFiveNewestAndNeverPrunesTheNewCopy) {
    // Each round has its own bytes and its own second, so five separate copies fill the limit,
    // from 10:15:00 to 10:15:04.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(PersistedQuarantine::preserve(bytes("bad " + std::to_string(i)), storage, 5,
                                                  at + std::chrono::seconds(i)));
    }
    // The copy for 10:15:05 is one too many, so the oldest, 10:15:00, goes and 10:15:01 becomes
    // the first.
    auto sixth =
        PersistedQuarantine::preserve(bytes("bad 5"), storage, 5, at + std::chrono::seconds(5));
    auto names = storage.quarantineNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names.front(), "compositions.json.corrupt-20250301T101501Z");
    EXPECT_EQ(names.back(), *sixth);

    // The clock went back: the new copy sorts first and is the one that would be pruned.
    auto early =
        PersistedQuarantine::preserve(bytes("early"), storage, 5, stamp(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(early, "compositions.json.corrupt-20200101T000000Z");
    // Six stay, one above the limit: the copy next in line for pruning is the one just made, which
    // is spared, and no other is removed in its stead.
    EXPECT_EQ(storage.quarantineNames().size(), 6u);
}

TEST_F(QuarantineTest, FailedStoreLogsAndGivesNothing) {
    testing::LogCapture log;
    std::filesystem::create_directory(dir / "locked");
    testing::makeReadOnly(dir / "locked");
    FilePersistedBlobStorage locked(dir / "locked/compositions.json");
    auto name = testing::asUnprivilegedUser(
        [&] { return PersistedQuarantine::preserve(bytes("bad"), locked, 5, at); });
    // A copy that can't be stored gives no name, and the log entry is what tells of the failure.
    EXPECT_FALSE(name.has_value());
    EXPECT_EQ(
        log.count(LogCategory::storage,
                  "[Persistence] compositions.json: could not preserve unreadable original: "),
        1u);
}

}  // namespace
}  // namespace lumetra
