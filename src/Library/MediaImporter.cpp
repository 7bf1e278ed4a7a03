/*
 * Brings one file at a time into a target folder: the source is checked, copied under a hidden
 * temporary name and only then moved to a free final name. importFile puts the work on the serial
 * queue, and importFileNow runs the steps in order, calling the copier and the free-space probe
 * chosen at construction. A failed step ends the import with a MediaImportError; if the copy or
 * the move fails, the temporary file is removed first.
 */
#include "Library/MediaImporter.h"

#include "Library/MediaStore.h"
#include "Platform/Files/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace lumetra {

namespace {

MediaImportError systemError(int code, std::string_view what) {
    return {code, std::string(what) + ": " + std::strerror(code)};
}

// Sole owner of a descriptor; a copy would close the same number twice, perhaps after another open
// had reused it. A negative number is accepted and means there is nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failure of the close (a delayed write error).
    int close() {
        const int result = ::close(fd_);
        // Forgotten even when the close failed: Linux has released the number by then, so the
        // destructor must not close it again.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Nanoseconds count too, since a rewrite of equal length within the same second would otherwise go
// unnoticed.
bool sameModification(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Writes all of buffer; EINTR is retried.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take less than asked: of 10 bytes with 4 written, the next round starts at
        // data + 4 with 6 left.
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Copies up to size bytes; the number copied, or -1 with errno set.
off_t copyBytes(int from, int to, off_t size) {
    off_t copied = 0;
    bool useCopyRange = true;
    std::vector<std::uint8_t> buffer;
    while (copied < size) {
        // At most 1 MiB a round, which is also the size of the fallback buffer, so read cannot
        // overrun it.
        const std::size_t want = std::size_t(std::min<off_t>(size - copied, off_t(1) << 20));
        if (useCopyRange) {
            // Null offsets make the kernel advance both descriptors' own positions, so the read
            // and write fallback goes on exactly where this call stopped.
            const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, want, 0);
            if (moved > 0) {
                copied += moved;
                continue;
            }
            // The source ended before size; the short count lets defaultCopier see that the file
            // shrank.
            if (moved == 0) {
                return copied;
            }
            if (errno == EINTR) {
                continue;
            }
            // These codes mean this pair of files cannot be copied inside the kernel; others, such
            // as a full disk, would fail the fallback as well.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                return -1;
            }
            // Nothing was moved: read and write from here on.
            useCopyRange = false;
            buffer.resize(std::size_t(1) << 20);
        }
        const ssize_t got = ::read(from, buffer.data(), want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            return copied;
        }
        if (!writeAll(to, buffer.data(), std::size_t(got))) {
            return -1;
        }
        copied += got;
    }
    return copied;
}

}  // namespace

// Calling an empty std::function throws, so the defaults are filled in here and importFileNow
// calls both without a check.
MediaImporter::MediaImporter(Copier copier, FreeSpaceProbe freeSpace)
    : copier_(copier ? std::move(copier) : Copier(&MediaImporter::defaultCopier)),
      freeSpace_(freeSpace ? std::move(freeSpace)
                           : FreeSpaceProbe(&MediaImporter::statvfsFreeSpace)) {}

MediaImporter::~MediaImporter() {
    // Set before queue_ is destroyed, so jobs still waiting there see it and report ECANCELED
    // instead of copying.
    stopping_ = true;
}

std::expected<void, MediaImportError> MediaImporter::defaultCopier(
    const std::filesystem::path& source, const std::filesystem::path& destination) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file type check below
    // then refuses it.
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.get() < 0) {
        return std::unexpected(systemError(errno, "open " + source.filename().string()));
    }
    struct stat before {};
    if (::fstat(from.get(), &before) != 0) {
        return std::unexpected(systemError(errno, "stat " + source.filename().string()));
    }
    if (!S_ISREG(before.st_mode)) {
        return std::unexpected(MediaImportError{0, "not a regular file"});
    }
    FileDescriptor to(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (to.get() < 0) {
        return std::unexpected(systemError(errno, "create " + destination.filename().string()));
    }
    const off_t copied = copyBytes(from.get(), to.get(), before.st_size);
    if (copied < 0) {
        return std::unexpected(systemError(errno, "copy"));
    }
    struct stat after {};
    // A shrunken source shows in the count, a grown one in its size: 100 bytes that became 120
    // still give copied == 100, but the second fstat differs.
    if (::fstat(from.get(), &after) != 0 || copied != before.st_size ||
        !sameModification(before, after)) {
        return std::unexpected(MediaImportError{0, "changed while copying"});
    }
    // The bytes must be on disk before importFileNow gives the file its final name.
    if (::fsync(to.get()) != 0) {
        return std::unexpected(systemError(errno, "flush"));
    }
    if (to.close() != 0) {
        return std::unexpected(systemError(errno, "close"));
    }
    return {};
}

std::optional<std::uint64_t> MediaImporter::statvfsFreeSpace(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // f_bavail counts units of f_frsize: 1,000,000 units of 4096 are 4,096,000,000 bytes. Both are
    // widened first so the product is computed in 64 bits.
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

std::filesystem::path MediaImporter::temporaryPath(const std::filesystem::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + ".importing");
}

void MediaImporter::importFile(std::filesystem::path source, std::filesystem::path targetFolder,
                               std::function<void(Result)> done) {
    // Capturing this is sound because queue_ is the first member destroyed. As the queue is
    // serial, one import has taken its final name before the next one looks for a free one.
    queue_.async([this, source = std::move(source), targetFolder = std::move(targetFolder),
                  done = std::move(done)] {
        if (stopping_) {
            done(std::unexpected(MediaImportError{ECANCELED, "cancelled"}));
            return;
        }
        done(importFileNow(source, targetFolder));
    });
}

MediaImporter::Result MediaImporter::importFileNow(
    const std::filesystem::path& source, const std::filesystem::path& targetFolder) const {
    const std::string name = source.filename().string();
    // A hidden name would land where no scan lists it.
    if (name.empty() || name.front() == '.') {
        return std::unexpected(MediaImportError{0, "hidden name"});
    }
    // Only a regular file has an end: a FIFO or a device never would, a folder is no media.
    struct stat status {};
    if (::stat(source.c_str(), &status) != 0) {
        return std::unexpected(systemError(errno, "stat " + name));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(MediaImportError{0, "not a regular file"});
    }
    std::error_code error;
    // Comes after the source checks, so a refused source leaves no new folder behind.
    std::filesystem::create_directories(targetFolder, error);
    if (error) {
        return std::unexpected(
            MediaImportError{error.value(), "create folder: " + error.message()});
    }
    // No security-scoped access to ask for on Linux: the operator's own permissions apply.
    const std::optional<std::uint64_t> free = freeSpace_(targetFolder);
    // The reserve is compared first because the unsigned subtraction would wrap. With 3 GiB free,
    // files up to 2 GiB pass; with half a GiB free, even an empty file is refused. An unknown
    // amount skips the check.
    if (free &&
        (*free < freeSpaceReserve || *free - freeSpaceReserve < std::uint64_t(status.st_size))) {
        return std::unexpected(MediaImportError{ENOSPC, "not enough free space"});
    }
    const std::filesystem::path destination = MediaStore::uniquedDestination(name, targetFolder);
    const std::filesystem::path temporary = temporaryPath(destination);
    // The temporary name is 11 bytes longer than the final one, so with a NAME_MAX of 255 a final
    // name over 244 bytes is refused here.
    if (temporary.filename().string().size() > NAME_MAX) {
        return std::unexpected(systemError(ENAMETOOLONG, "temporary name"));
    }
    // A leftover of an interrupted import; unlink removes a link itself, never its target.
    ::unlink(temporary.c_str());
    if (auto copied = copier_(source, temporary); !copied) {
        ::unlink(temporary.c_str());
        return std::unexpected(copied.error());
    }
    // Another process may have taken the name since it was chosen; the import then fails instead
    // of overwriting that file.
    if (auto moved = moveFileWithoutReplacing(temporary, destination); !moved) {
        ::unlink(temporary.c_str());
        return std::unexpected(MediaImportError{moved.error().code, moved.error().description()});
    }
    return destination;
}

}  // namespace lumetra
