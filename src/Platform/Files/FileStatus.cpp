/*
 * Each query makes one system call and turns its failure into an empty optional, without passing
 * on errno.
 */
#include "Platform/Files/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <limits>

namespace lumetra {

namespace {

WallClockTime wallClockTime(const struct statx_timestamp& stamp) {
    using namespace std::chrono;
    // The sum is held in nanoseconds, then cut to the precision WallClockTime keeps.
    return WallClockTime(
        duration_cast<WallClockTime::duration>(seconds(stamp.tv_sec) + nanoseconds(stamp.tv_nsec)));
}

}  // namespace

std::optional<FileStatus> fileStatus(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
        return std::nullopt;
    }
    FileStatus status;
    // stx_mask tells which of the requested fields were really filled in; a missing size leaves
    // sizeBytes at 0, a missing time leaves its optional empty.
    if (info.stx_mask & STATX_SIZE) {
        status.sizeBytes = static_cast<std::int64_t>(info.stx_size);
    }
    if (info.stx_mask & STATX_BTIME) {
        status.birthTime = wallClockTime(info.stx_btime);
    }
    if (info.stx_mask & STATX_MTIME) {
        status.modificationTime = wallClockTime(info.stx_mtime);
    }
    return status;
}

std::optional<std::int64_t> volumeAvailableBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const unsigned long long blocks = info.f_bavail;
    const unsigned long long blockSize = info.f_frsize;
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Dividing first avoids an overflowing product: with 4096-byte blocks, more than
    // 2251799813685247 of them give the maximum instead. The zero test guards the division.
    if (blockSize != 0 && blocks > kMax / blockSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(blocks * blockSize);
}

}  // namespace lumetra
