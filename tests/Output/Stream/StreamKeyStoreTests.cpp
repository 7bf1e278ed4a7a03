/*
 * Exercises a store that keeps one stream key in a file, using real folders under a temporary
 * directory. Tests write through save() or plant raw bytes directly, then compare what load()
 * returns with the file's contents, its mode and any leftover .tmp files. Failures are provoked
 * through the file system itself, by permissions or by something standing in the way.
 */
#include "Output/Stream/StreamKeyStore.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

mode_t permissions(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
    return info.st_mode & 0777;
}

bool hasTemporaryFiles(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") {
            return true;
        }
    }
    return false;
}

TEST(StreamKeyStoreTests, APastedKeyIsStoredTrimmedOwnerOnlyAndReplacedInPlace) {
    testing::TempDir dir;
    // Neither folder level exists yet: loading must cope with that, and saving must create both.
    const StreamKeyStore store(dir / "missing" / "Lumetra");
    EXPECT_FALSE(store.load());
    ASSERT_TRUE(store.save("  live_abc-123 \n"));
    EXPECT_EQ(contents(store.file()), "live_abc-123");
    EXPECT_EQ(store.load(), "live_abc-123");
    EXPECT_EQ(permissions(store.file()), 0600u);
    ASSERT_TRUE(store.save("second"));
    EXPECT_EQ(store.load(), "second");
    EXPECT_EQ(permissions(store.file()), 0600u);
    EXPECT_FALSE(hasTemporaryFiles(store.directory()));

    // Saving a blank key succeeds and deletes the stored one, so no empty file stays behind.
    ASSERT_TRUE(store.save(" \t\r\n"));
    EXPECT_FALSE(fs::exists(store.file()));
    EXPECT_FALSE(store.load());
    store.forget();  // nothing to forget
    EXPECT_FALSE(fs::exists(store.file()));
}

TEST(StreamKeyStoreTests, BlankOrInvalidFilesLoadAsNoKey) {
    testing::TempDir dir;
    const StreamKeyStore store(dir.path());
    // Besides blank content, the rows hold byte sequences that are not valid UTF-8; the valid
    // two-byte character further down loads and loses only its outer whitespace.
    for (const std::string& bytes :
         {std::string(" \n\t "), std::string(""), std::string("ab\xff\xfe"),
          std::string("\xc0\xaf"), std::string("\xed\xa0\x80")}) {
        write(store.file(), bytes);
        EXPECT_FALSE(store.load());
    }
    write(store.file(), " cl\xc3\xa9 \n");
    EXPECT_EQ(store.load(), "cl\xc3\xa9");
}

TEST(StreamKeyStoreTests, AFailedWriteKeepsTheOldKeyAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    // Root writes into read-only folders.
    if (::geteuid() != 0) {
        const StreamKeyStore store(dir / "keys");
        ASSERT_TRUE(store.save("old-key"));
        fs::permissions(store.directory(), fs::perms::owner_read | fs::perms::owner_exec);
        const auto failed = store.save("new-key");
        // Write access returns before the first ASSERT, which could otherwise leave the test with
        // the folder still locked.
        fs::permissions(store.directory(), fs::perms::owner_all);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, StreamKeyStore::writeFailed(store.file()).code);
        EXPECT_EQ(store.load(), "old-key");
        EXPECT_FALSE(hasTemporaryFiles(store.directory()));
    }

    // A key file that cannot be replaced (a folder in its place) fails at the rename and
    // removes its temporary file.
    const StreamKeyStore blocked(dir / "blocked");
    // The inner folder keeps the obstacle non-empty, so a plain remove could not clear it either.
    fs::create_directories(blocked.file() / "inner");
    const auto refused = blocked.save("k");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, StreamKeyStore::writeFailed(blocked.file()).code);
    EXPECT_FALSE(hasTemporaryFiles(blocked.directory()));
    // A folder that cannot be made reports its own error.
    write(dir / "plainfile", "x");
    const StreamKeyStore under(dir / "plainfile" / "sub");
    EXPECT_FALSE(under.save("k"));
}

TEST(StreamKeyStoreTests, MaskingReplacesEveryOccurrenceOfTheKey) {
    EXPECT_EQ(maskedStreamKey("rtmp://h/app/sk sk", "sk"), "rtmp://h/app/*** ***");
    // An empty key matches at every position, so it must leave the text untouched.
    EXPECT_EQ(maskedStreamKey("nothing", ""), "nothing");
    // Matches do not overlap: "aa" is found at 0 and 2, and two times three stars makes six.
    EXPECT_EQ(maskedStreamKey("aaaa", "aa"), "******");
}

}  // namespace
}  // namespace lumetra
