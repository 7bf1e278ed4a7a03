/*
 * Tests file status queries, free space queries and moves that refuse to replace a file, on real
 * files in temporary folders. The move is tried within one file system and, where the machine has
 * a second one, across two, where a plain rename cannot work.
 */
#include "Platform/Files/FileMove.h"
#include "Platform/Files/FileStatus.h"

#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace lumetra {
namespace {

using testing::TempDir;

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FileStatus, ReportsSizeAndKeepsBirthApartFromModification) {
    TempDir dir;
    const auto file = dir / "clip.mp4";
    writeText(file, "twelve bytes");
    // An old modification time: the birth time must not follow it.
    struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
    // Sets access and modification time alike, after the write, because writing would bring the
    // modification time back to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    auto status = fileStatus(file);
    ASSERT_TRUE(status);
    // "twelve bytes" is 6 + 1 + 5 = 12 characters, written in binary mode with no line end.
    EXPECT_EQ(status->sizeBytes, 12);
    ASSERT_TRUE(status->modificationTime);
    EXPECT_EQ(status->modificationTime->time_since_epoch(), std::chrono::seconds(978307200));
    // Not every file system records a birth time, so its absence is accepted.
    if (status->birthTime) {
        EXPECT_GT(*status->birthTime, *status->modificationTime);
    }
    EXPECT_FALSE(fileStatus(dir / "missing.mp4"));
}

TEST(FileStatus, VolumeAvailableBytesOnlyForPathsThatExist) {
    TempDir dir;
    auto available = volumeAvailableBytes(dir.path());
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    EXPECT_FALSE(volumeAvailableBytes(dir / "not-made-yet"));
}

TEST(FileMove, RenamesWithoutEverReplacing) {
    TempDir dir;
    writeText(dir / "a.mp4", "clip a");
    ASSERT_TRUE(moveFileWithoutReplacing(dir / "a.mp4", dir / "b.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));
    EXPECT_EQ(testing::readText(dir / "b.mp4"), "clip a");

    writeText(dir / "c.mp4", "clip c");
    // The target exists, so the move must fail with EEXIST and leave both files with their own
    // contents.
    auto refused = moveFileWithoutReplacing(dir / "c.mp4", dir / "b.mp4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(testing::readText(dir / "b.mp4"), "clip a");
    EXPECT_EQ(testing::readText(dir / "c.mp4"), "clip c");
}

TEST(FileMove, CopiesAcrossFileSystemsThenRemovesTheSource) {
    // /dev/shm is a memory file system on Linux, apart from the temporary folder's disk.
    const std::filesystem::path shm = "/dev/shm";
    struct stat shmInfo {
    }, tmpInfo{};
    TempDir dir;
    // Equal device numbers mean one file system, where a rename would do and the copying path
    // would not be reached.
    if (::stat(shm.c_str(), &shmInfo) != 0 || ::stat(dir.path().c_str(), &tmpInfo) != 0 ||
        shmInfo.st_dev == tmpInfo.st_dev || ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // The process id keeps test processes that run side by side from sharing a file.
    const auto source = shm / ("lumetra-move-test-" + std::to_string(::getpid()) + ".mp4");
    const std::string bytes(3 << 20, 'x');  // more than one copy buffer
    writeText(source, bytes);
    auto moved = moveFileWithoutReplacing(source, dir / "moved.mp4");
    std::error_code ignored;
    // Comes before the assertion, which leaves the test on failure, so a failed move does not
    // leave 3 MiB in shared memory.
    std::filesystem::remove(source, ignored);
    ASSERT_TRUE(moved) << moved.error().description();
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(testing::readText(dir / "moved.mp4"), bytes);
    // Nothing but the moved file is left in the destination folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace lumetra
