/*
 * Exercises the JSON-backed key-value store and the atomic file write on real files. Most store
 * tests follow one pattern: set values in memory, flush to disk, then open a second store on the
 * same path and compare, so that the file and not the first object's memory is what gets checked.
 * The others damage the file, block the write, use several threads or kill a writing process, and
 * check that neither the old contents nor the values in memory are lost.
 */
#include "Platform/Files/UserDefaults.h"

#include "Persistence/ReadOnlyFolder.h"
#include "Platform/Files/FileSystem.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

namespace lumetra {
namespace {

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARelaunch) {
    testing::TempDir dir;
    const auto file = dir / "Lumetra" / "defaults.json";
    {
        UserDefaults defaults(file);
        // The bytes cover both ends of the range, including a zero and values that are not valid
        // UTF-8, so data has to be stored in an encoded form that JSON can carry.
        defaults.setData("lumetra.data", {0, 1, 254, 255});
        defaults.setInteger("lumetra.int", -42);
        defaults.setDouble("lumetra.double", 0.25);
        // A whole number is the risky case for a double: it must still read as 2.0 after a trip
        // through JSON text.
        defaults.setDouble("lumetra.wholeDouble", 2.0);
        defaults.setString("lumetra.string", "héllo");
        defaults.setBoolean("lumetra.bool", true);
        // In nlohmann's brace syntax, a list made up of pairs that start with a string becomes an
        // object, while {1, 2} becomes an array. The result is {"a": 1, "b": [1, 2]}.
        defaults.setJSON("lumetra.dict", {{"a", 1}, {"b", {1, 2}}});
        defaults.setJSON("lumetra.array", nlohmann::json::array({"x", 2}));
        ASSERT_TRUE(defaults.flush());
    }
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.data("lumetra.data"), (UserDefaults::Data{0, 1, 254, 255}));
    EXPECT_EQ(defaults.integer("lumetra.int"), -42);
    EXPECT_EQ(defaults.doubleValue("lumetra.double"), 0.25);
    EXPECT_EQ(defaults.doubleValue("lumetra.wholeDouble"), 2.0);
    EXPECT_EQ(defaults.doubleValue("lumetra.int"), -42.0);  // integers read as doubles
    EXPECT_EQ(defaults.string("lumetra.string"), "héllo");
    EXPECT_EQ(defaults.boolean("lumetra.bool"), true);
    EXPECT_EQ(defaults.json("lumetra.dict"), (nlohmann::json{{"a", 1}, {"b", {1, 2}}}));
    EXPECT_EQ(defaults.json("lumetra.array"), nlohmann::json::array({"x", 2}));
    // A value of another type is absent, not converted.
    EXPECT_FALSE(defaults.integer("lumetra.string"));
    // Data must stay distinguishable from a plain string in the file, or its encoded form would
    // show up here as text.
    EXPECT_FALSE(defaults.string("lumetra.data"));
    EXPECT_FALSE(defaults.boolean("lumetra.int"));
    EXPECT_FALSE(defaults.data("lumetra.dict"));
    EXPECT_FALSE(defaults.integer("lumetra.missing"));
}

TEST(UserDefaults, KeysByPrefixAndRemoval) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    defaults.setInteger("tunable.b", 1);
    defaults.setInteger("tunable.a", 1);
    defaults.setInteger("lumetra.x", 1);
    // Keys come back sorted, not in the order they were set: "tunable.b" was set first but is
    // listed second.
    EXPECT_EQ(defaults.keys("tunable."), (std::vector<std::string>{"tunable.a", "tunable.b"}));
    EXPECT_EQ(defaults.keys().size(), 3u);
    defaults.remove("tunable.a");
    // Removing a key that does not exist is allowed and changes nothing.
    defaults.remove("never.there");
    EXPECT_FALSE(defaults.contains("tunable.a"));
    ASSERT_TRUE(defaults.flush());
    UserDefaults reloaded(dir / "defaults.json");
    EXPECT_EQ(reloaded.keys(), (std::vector<std::string>{"lumetra.x", "tunable.b"}));
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // store opens it.
    std::ofstream(file) << "{ not json";
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // Only the start of the name is compared, because the store adds a varying ending after
        // it.
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
            kept = true;
        }
    }
    EXPECT_TRUE(kept);
}

TEST(UserDefaults, ADocumentNestedTooDeepIsKeptAsideBeforeAWriteCouldRecurseThroughIt) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    // The brackets are balanced, so this is valid JSON and its depth of 200000 arrays is the only
    // reason to refuse it. Code that walks such a value recursively could use up the stack.
    const std::string deep =
        R"({"lumetra.x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    std::ofstream(file) << deep;
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    // A set and a flush must work after the bad document was put aside, since this write is where
    // a kept deep value would have been walked.
    defaults.setInteger("k", 1);
    ASSERT_TRUE(defaults.flush());
    std::optional<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
            kept = entry.path().string();
        }
    }
    ASSERT_TRUE(kept);
    auto bytes = readFile(*kept);
    ASSERT_TRUE(bytes);
    // The copy must match byte for byte, so that nothing of the user's file is lost.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), deep);
}

TEST(UserDefaults, AFileThatCannotBeReadIsNeverWrittenOver) {
    testing::TempDir dir;
    // A folder where the file should be: it exists, and reading it fails (even as root).
    const auto file = dir / "defaults.json";
    // The inner folder also makes the path a non-empty directory, which a rename cannot replace,
    // and gives the test something to find afterwards.
    std::filesystem::create_directories(file / "keep");
    UserDefaults defaults(file);
    defaults.setInteger("k", 1);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(defaults.integer("k"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(file / "keep"));
}

TEST(UserDefaults, StringsThatAreNotUTF8AreWrittenWithReplacements) {
    testing::TempDir dir;
    {
        UserDefaults defaults(dir / "defaults.json");
        // The byte e9 starts a three-byte sequence in UTF-8, but the string ends there, so the
        // text is not valid and strict JSON output would reject it.
        defaults.setString("lumetra.name", "caf\xe9");
        defaults.setInteger("lumetra.other", 7);
        ASSERT_TRUE(defaults.flush());
    }
    UserDefaults reloaded(dir / "defaults.json");
    // The stray byte comes back as U+FFFD, which is ef bf bd in UTF-8: 4 bytes went in and 6 come
    // out.
    EXPECT_EQ(reloaded.string("lumetra.name"), "caf\xef\xbf\xbd");
    // One bad string must not stop the other values from being written.
    EXPECT_EQ(reloaded.integer("lumetra.other"), 7);
}

TEST(UserDefaults, FailedWriteIsReportedByFlush) {
    // Root writes into read-only folders, so the file is put below a regular file instead.
    testing::TempDir dir;
    std::ofstream(dir / "not-a-folder") << "x";
    UserDefaults defaults(dir / "not-a-folder" / "defaults.json");
    defaults.setInteger("k", 1);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(defaults.integer("k"), 1);  // memory keeps the value
}

TEST(UserDefaults, ConcurrentWritersAndReaders) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. Each thread writes its own key and reads its neighbour's, thread 3 reading
        // k0, so reads and writes of one key overlap.
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 500; ++i) {
                defaults.setInteger("k" + std::to_string(t), i);
                (void)defaults.integer("k" + std::to_string((t + 1) % 4));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(defaults.flush());
    UserDefaults reloaded(dir / "defaults.json");
    for (int t = 0; t < 4; ++t) {
        // Every key has a single writer that counts from 0 to 499, so the last value is known
        // however the threads interleave.
        EXPECT_EQ(reloaded.integer("k" + std::to_string(t)), 499);
    }
}

// A child rewrites the file in a loop and is killed at random moments: every time, the file
// must parse and hold one whole state (a counter and a payload all equal to it), never a mix.
TEST(UserDefaults, SurvivesSIGKILLDuringWrites) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    // The fixed seed repeats the same delays on each run, from 2000 to 21999 microseconds, though
    // where in a write the kill lands still varies.
    std::mt19937 random(12345);
    std::int64_t lastCounter = 0;
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t child =
            testing::spawnProcess(testing::testChildPath(), {"defaults-loop", file.string()});
        ASSERT_GT(child, 0);
        // The first round waits for the child's first write, however slow the machine is.
        for (int wait = 0; wait < 1000 && !std::filesystem::exists(file); ++wait) {
            ::usleep(5000);
        }
        ::usleep(2000 + random() % 20000);
        ::kill(child, SIGKILL);
        int status = testing::waitProcess(child);
        // Shows that the child died from the signal while still looping, and did not end by itself
        // earlier.
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(std::filesystem::exists(file));
        UserDefaults defaults(file);
        auto state = defaults.json("state");
        ASSERT_TRUE(state) << "round " << round;
        const auto counter = (*state)["counter"].get<std::int64_t>();
        // The child fills the payload with the counter's value, so one differing element would
        // reveal a file made of two states.
        for (const auto& element : (*state)["payload"]) {
            ASSERT_EQ(element.get<std::int64_t>(), counter);
        }
        ASSERT_GE(counter, 1);
        lastCounter = counter;
        ++checked;
        // A kill in mid-write can leave a temporary file. The folder is searched after the store
        // was opened, so leftovers must have been cleared by then, and no file may have been
        // judged corrupt.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const auto name = entry.path().filename().string();
            ASSERT_EQ(name.find(".corrupt-"), std::string::npos);
            ASSERT_EQ(name.find(".tmp-"), std::string::npos) << "stale temporary file kept";
        }
    }
    EXPECT_EQ(checked, 40);
    EXPECT_GT(lastCounter, 0);
}

TEST(AtomicFile, SecretsAreOwnerOnlyAndOthersFollowTheUmask) {
    testing::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir / "secret", "key", {.ownerOnly = true}));
    ASSERT_TRUE(writeFileAtomically(dir / "plain", "text"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "secret").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "plain").c_str(), &info), 0);
    // The umask can be read only by setting it, so it is replaced for a moment and put back. With
    // a umask of 022 the plain file's expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
    auto bytes = readFile(dir / "secret");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "key");
    // Replacing keeps no temporary file behind.
    ASSERT_TRUE(writeFileAtomically(dir / "secret", "new key", {.ownerOnly = true}));
    // Two entries are left, "secret" and "plain", after three writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
    // Missing parent folders are not created by the write; it fails and names the cause.
    auto missing = writeFileAtomically(dir / "no" / "such" / "folder", "x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().description().find("No such file"), std::string::npos);
}

TEST(AtomicFile, AFolderThatCannotBeFlushedFailsTheWrite) {
    // Write and search rights only: the file can be made and renamed, the folder not opened.
    using std::filesystem::perms;
    testing::TempDir dir;
    // The unprivileged user needs search rights on the outer folder to reach the one inside it.
    std::filesystem::permissions(dir.path(), perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add);
    const auto folder = dir / "blind";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, perms::owner_write | perms::owner_exec |
                                             perms::group_write | perms::group_exec |
                                             perms::others_write | perms::others_exec);
    const auto written = testing::asUnprivilegedUser([&] {
        auto result = writeFileAtomically(folder / "state.json", "{}");
        // Success becomes an empty FileError, so both outcomes leave the lambda as one type.
        return result ? FileError{} : result.error();
    });
    // Opening a folder to flush it needs read permission, which the mode above withholds, even
    // though the rename has already worked by then.
    EXPECT_EQ(written.code, EACCES);
    EXPECT_NE(written.description().find("open the folder of"), std::string::npos)
        << written.description();
}

}  // namespace
}  // namespace lumetra
