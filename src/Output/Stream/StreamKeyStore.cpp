/*
 * Keeps the stream key in its own file and masks it in text. Saving writes a temporary file beside
 * the real one, flushes it and renames it into place; loading trims and validates what it reads.
 * The class caches nothing, so each load reads the file again.
 */
#include "Output/Stream/StreamKeyStore.h"

#include "Output/Stream/StreamEndpoint.h"
#include "Platform/Text/UTF8.h"
#include "Platform/Text/UUID.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace lumetra {

namespace {

// Small enough for any key, so a stray large file is not read into memory.
constexpr std::size_t maxKeyBytes = 64 * 1024;

// A write may take only part of the bytes, so the loop goes on with the rest; an interrupted call
// is repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Flushes the folder entry so the rename survives a power loss; a failure here is not reported.
void syncFolder(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string maskedStreamKey(std::string text, std::string_view key) {
    if (key.empty()) {
        return text;
    }
    // The search resumes after the three stars, so a key such as "*" cannot match its own
    // replacement forever.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) {
        text.replace(at, key.size(), "***");
    }
    return text;
}

FileError StreamKeyStore::writeFailed(const std::filesystem::path& path) {
    return FileError{EIO, "write", path};
}

std::expected<void, FileError> StreamKeyStore::save(std::string_view key) const {
    const std::string_view trimmed = trimmedStreamText(key);
    if (trimmed.empty()) {
        forget();
        return {};
    }
    if (auto made = makeDirectories(directory_); !made) {
        return std::unexpected(made.error());
    }
    const auto temporary = directory_ / (".stream-key." + UUID::random().string() + ".tmp");
    // Owner-only from its creation: the key never sits in a file others can read.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(writeFailed(file()));
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    const bool written = writeAll(fd, trimmed) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file().c_str()) != 0) {
        ::unlink(temporary.c_str());
        // The error names the final file, not the temporary one.
        return std::unexpected(writeFailed(file()));
    }
    syncFolder(directory_);
    return {};
}

void StreamKeyStore::forget() const {
    ::unlink(file().c_str());
}

std::optional<std::string> StreamKeyStore::load() const {
    const auto bytes = readFile(file(), maxKeyBytes);
    if (!bytes || !isStrictUTF8(*bytes)) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const std::string_view trimmed = trimmedStreamText(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace lumetra
