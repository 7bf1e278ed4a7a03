/*
 * Reads and writes whole files and prepares folders through system calls and std::filesystem.
 * Functions returning std::expected report the failed step with its error code; the text readers
 * are built on readFile and reduce its error to an empty optional, and the two clean-up functions
 * ignore failed deletions. New content is built in a hidden temporary file and renamed into place.
 * The naming pattern of that file is shared by writeFileAtomically and removeStaleTemporaryFiles,
 * so both must change together.
 */
#include "Platform/Files/FileSystem.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace lumetra {

namespace {

// Reads errno itself, so it must run before any cleanup call. Braces evaluate from left to right,
// so errno is taken before the copies of operation and path can allocate.
std::unexpected<FileError> failure(const char* operation, const std::filesystem::path& path) {
    return std::unexpected(FileError{errno, operation, path});
}

// umask() can only be read by setting it, which races with other threads; the kernel also
// reports it in /proc/self/status.
mode_t defaultFileMode() {
    // Worked out once per process, so a later change of the umask is not seen. A umask of 027
    // gives 0640; if the line cannot be found, 022 gives 0644.
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (FILE* status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

std::string FileError::description() const {
    return fmt::format("{} {}: {}", operation, path.string(), std::strerror(code));
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   AtomicWriteOptions options) {
    // A bare name has no parent; "." gives the temporary file and the folder flush below a real
    // folder to work with.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A std::string because mkostemp writes the chosen characters over the six X's in place.
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp creates the file with mode 0600, so a secret is never readable by others.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return failure("create temporary file for", path);
    }
    const std::filesystem::path temporary = pattern;
    // The error is built first, since close and unlink may change errno.
    auto abandon = [&](const char* operation) {
        auto error = failure(operation, path);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    // fchmod does not apply the umask, which is why defaultFileMode has already taken it off.
    if (!options.ownerOnly && ::fchmod(fd, defaultFileMode()) != 0) {
        return abandon("set mode of");
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon("write");
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes must be on disk before the rename, or a power cut could leave the destination name
    // on an incomplete file.
    if (::fsync(fd) != 0) {
        return abandon("flush");
    }
    // abandon is not used from here on: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        auto error = failure("close", path);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = failure("replace", path);
        ::unlink(temporary.c_str());
        return error;
    }
    // Until the folder is flushed the rename may not survive a power cut: the new bytes are in
    // place, but not yet for good, so the write is reported as failed.
    int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD < 0) {
        return failure("open the folder of", path);
    }
    // EINVAL: the file system cannot flush folders at all; nothing more can be done there.
    if (::fsync(folderFD) != 0 && errno != EINVAL) {
        auto error = failure("flush the folder of", path);
        ::close(folderFD);
        return error;
    }
    ::close(folderFD);
    return {};
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::string_view text,
                                                   AtomicWriteOptions options) {
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

// A write to the same path that is still in progress matches as well, so this belongs before any
// writing starts.
void removeStaleTemporaryFiles(const std::filesystem::path& path) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    std::error_code error;
    // A folder that cannot be opened yields the end iterator, so nothing is visited.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        // The exact length keeps longer names out: for defaults.json the prefix has 19 characters,
        // so only names of 25 match.
        if (name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

std::expected<std::vector<std::uint8_t>, FileError> readFile(const std::filesystem::path& path,
                                                             std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure("open", path);
    }
    // code is passed by value, so an errno argument is read before close can change it.
    auto fail = [&](int code) {
        ::close(fd);
        return std::unexpected(FileError{code, "read", path});
    };
    std::vector<std::uint8_t> bytes;
    try {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            // Refuses by the reported size before reserving; the loop below checks again against
            // what is really read.
            if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
                return fail(EFBIG);
            }
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        }
        std::uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(errno);
            }
            if (n == 0) {
                break;
            }
            // The size said nothing (proc files) or the file grew while it was read.
            if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
                // bytes.size() never exceeds maxBytes, so the subtraction cannot wrap: with a
                // limit of 100 and 90 held, 10 more bytes pass and 11 end here.
                return fail(EFBIG);
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> readFirstLine(const std::filesystem::path& path) {
    auto text = readTextFile(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // Without a line feed, find gives npos and the whole text is returned. A file that starts with
    // a line feed gives an empty string, not nothing, and a carriage return before the line feed
    // stays.
    return text->substr(0, text->find('\n'));
}

std::expected<void, FileError> makeDirectories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    std::error_code statusError;
    // An error does not count if the folder is there after all. The second error code keeps the
    // first one intact for the report.
    if (error && !std::filesystem::is_directory(path, statusError)) {
        return std::unexpected(FileError{error.value(), "create folder", path});
    }
    return {};
}

std::expected<void, FileError> makePrivateDirectories(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        // Goes down one part at a time: /a/b means mkdir on /, /a and /a/b. The mode applies only
        // to folders created here.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(FileError{errno, "create folder", partial});
        }
    }
    std::error_code error;
    // EEXIST also comes back for a plain file. One in the middle of the path makes the next mkdir
    // fail; one at the end is caught here.
    if (!std::filesystem::is_directory(path, error)) {
        return std::unexpected(FileError{ENOTDIR, "create folder", path});
    }
    return {};
}

// O_NONBLOCK keeps the open from waiting for a writer when path is a FIFO. Both the check and the
// mode change go through the one descriptor.
std::expected<void, FileError> restrictToOwner(const std::filesystem::path& path) {
    // Opened without following a link, so that the mode set is the one of what was checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(FileError{errno, "open", path});
    }
    struct stat info {};
    int result = ::fstat(fd, &info);
    if (result == 0) {
        result = ::fchmod(fd, S_ISDIR(info.st_mode) ? 0700 : 0600);
    }
    // Saved before close can change it; it has meaning only when result is not 0.
    const int code = errno;
    ::close(fd);
    if (result != 0) {
        return std::unexpected(FileError{code, "change mode", path});
    }
    return {};
}

void pruneByName(const std::filesystem::path& directory, std::string_view prefix,
                 std::string_view extension, std::size_t keep) {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const auto name = entry.path().filename().string();
        // extension() is the part from the last dot, so "a.tar.gz" matches ".gz" and not
        // ".tar.gz".
        if (name.starts_with(prefix) && entry.path().extension() == extension) {
            names.push_back(name);
        }
    }
    if (error || names.size() <= keep) {
        return;
    }
    // Plain character order: "log-9" comes after "log-10", so the newest files are kept only if
    // names sort by age, as fixed-width time stamps do.
    std::stable_sort(names.begin(), names.end());
    // Adding keep to i avoids an unsigned subtraction. With 5 names and keep 3, indexes 0 and 1
    // are deleted.
    for (std::size_t i = 0; i + keep < names.size(); ++i) {
        std::filesystem::remove(directory / names[i], error);
    }
}

}  // namespace lumetra
