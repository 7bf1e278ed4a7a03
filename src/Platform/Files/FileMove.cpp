/*
 * Tries a rename first and copies the bytes only when that reports EXDEV. The copy ends in the
 * same non-replacing rename, so a name taken while the bytes were being copied is still refused.
 * Errors travel as errno values picked up right after the failing call, before any cleanup can
 * change them.
 */
#include "Platform/Files/FileMove.h"

#include "Platform/Text/UUID.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lumetra {

namespace {

std::unexpected<FileError> failure(int code, const char* operation,
                                   const std::filesystem::path& path) {
    return std::unexpected(FileError{code, operation, path});
}

// rename without replacing; file systems without RENAME_NOREPLACE get a check first.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL and ENOSYS mean that the flag or the call is not supported; any other code, EXDEV and
    // EEXIST included, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat existing {};
    // lstat, so that a dangling symbolic link also counts as a taken name.
    if (::lstat(to.c_str(), &existing) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void flushFolder(const std::filesystem::path& folder) {
    // The parent of a bare name such as "a.txt" is empty and stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::expected<void, FileError> copyAcross(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return failure(errno, "open", from);
    }
    struct stat info {};
    if (::fstat(source, &info) != 0) {
        auto error = failure(errno, "examine", from);
        ::close(source);
        return error;
    }
    // Beside the destination, so that the last rename stays within one file system.
    const auto temporary =
        to.parent_path() / ("." + to.filename().string() + ".move-" + UUID::random().string());
    int destination =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (destination < 0) {
        auto error = failure(errno, "create", temporary);
        ::close(source);
        return error;
    }
    // code is evaluated by the caller before the body runs, so close and unlink cannot overwrite
    // the errno reported.
    auto abandon = [&](int code, const char* operation, const std::filesystem::path& path) {
        ::close(source);
        ::close(destination);
        ::unlink(temporary.c_str());
        return failure(code, operation, path);
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon(errno, "read", from);
        }
        if (got == 0) {
            break;
        }
        ssize_t done = 0;
        // write may take less than asked: with got 1000 and put 400, the next call starts at 400
        // and offers 600.
        while (done < got) {
            const ssize_t put = ::write(destination, buffer.data() + done, got - done);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return abandon(errno, "write", to);
            }
            done += put;
        }
    }
    // Flushed before the rename, or a crash could leave the final name on a file with missing
    // bytes.
    if (::fsync(destination) != 0) {
        return abandon(errno, "flush", to);
    }
    ::close(source);
    if (::close(destination) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failure(code, "close", to);
    }
    if (const int code = renameWithoutReplacing(temporary, to); code != 0) {
        ::unlink(temporary.c_str());
        return failure(code, "rename into", to);
    }
    // The new name goes to disk before the source is removed; otherwise a power cut could keep the
    // removal and lose the new name.
    flushFolder(to.parent_path());
    ::unlink(from.c_str());
    return {};
}

}  // namespace

std::expected<void, FileError> moveFileWithoutReplacing(const std::filesystem::path& from,
                                                        const std::filesystem::path& to) {
    const int code = renameWithoutReplacing(from, to);
    if (code == 0) {
        flushFolder(to.parent_path());
        return {};
    }
    if (code == EXDEV) {
        return copyAcross(from, to);
    }
    return failure(code, "move", from);
}

}  // namespace lumetra
