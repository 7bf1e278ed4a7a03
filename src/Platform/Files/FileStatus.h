#pragma once

#include "Platform/Text/ISO8601.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumetra {

// What the file system keeps of one file (links followed).
struct FileStatus {
    std::int64_t sizeBytes = 0;
    // Only on file systems that keep a creation time (statx's birth time).
    std::optional<WallClockTime> birthTime;
    std::optional<WallClockTime> modificationTime;
};

// Nothing when the file cannot be examined.
std::optional<FileStatus> fileStatus(const std::filesystem::path& path);

// Bytes an unprivileged writer may still use on the volume that holds path (statvfs's
// f_bavail × f_frsize); nothing when path does not exist or cannot be examined.
std::optional<std::int64_t> volumeAvailableBytes(const std::filesystem::path& path);

}  // namespace lumetra
