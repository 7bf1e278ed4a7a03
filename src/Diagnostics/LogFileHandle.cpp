/*
 * Wraps a POSIX descriptor opened in append mode and turns failed calls into a FileError with
 * errno, the operation and the path. The descriptor is -1 once closed; a later write or seek then
 * fails with EBADF instead of reaching a number the process may have reused.
 */
#include "Diagnostics/LogFileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumetra {

namespace {

// Reads errno, so it must run right after the failing call, before anything else can change it.
std::unexpected<FileError> failure(const char* operation, const std::filesystem::path& path) {
    return std::unexpected(FileError{errno, operation, path});
}

}  // namespace

std::expected<std::unique_ptr<LogFileHandle>, FileError> SystemLogFileHandle::open(
    const std::filesystem::path& path) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return failure("open", path);
    }
    return std::unique_ptr<LogFileHandle>(new SystemLogFileHandle(descriptor, path));
}

SystemLogFileHandle::~SystemLogFileHandle() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::expected<void, FileError> SystemLogFileHandle::write(std::span<const std::uint8_t> bytes) {
    if (descriptor_ < 0) {
        errno = EBADF;
        return failure("write", path_);
    }
    // The system may take only part of the bytes: if 60 of 100 are accepted, the loop goes on with
    // the last 40. A failure midway leaves the earlier part in the file.
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("write", path_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::uint64_t, FileError> SystemLogFileHandle::seekToEnd() {
    if (descriptor_ < 0) {
        errno = EBADF;
        return failure("seek", path_);
    }
    const off_t offset = ::lseek(descriptor_, 0, SEEK_END);
    if (offset < 0) {
        return failure("seek", path_);
    }
    return static_cast<std::uint64_t>(offset);
}

std::expected<void, FileError> SystemLogFileHandle::close() {
    // Cleared before closing, so a second close does nothing and succeeds, and the destructor
    // finds nothing left to close.
    const int descriptor = std::exchange(descriptor_, -1);
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) {
        return failure("close", path_);
    }
    return {};
}

}  // namespace lumetra
