#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra {

// A failed system call on a file, with errno and what was being done.
struct FileError {
    int code = 0;
    std::string operation;
    std::filesystem::path path;

    std::string description() const;
};

struct AtomicWriteOptions {
    // Mode 0600 for the file and its temporary file (secrets); otherwise 0644 less the umask.
    bool ownerOnly = false;
};

// Writes bytes to a temporary file in the same folder, flushes it to disk, renames it over the
// destination and flushes the folder. A reader sees the old or the new content, never a mix.
// A folder that cannot be opened or flushed fails the write, although the new content is
// already in place: it may not survive a power cut.
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   AtomicWriteOptions options = {});
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::string_view text,
                                                   AtomicWriteOptions options = {});

// Removes temporary files that an interrupted writeFileAtomically left beside path.
void removeStaleTemporaryFiles(const std::filesystem::path& path);

// The largest state or settings file that is read: far above any real payload (a recordings
// index of ten thousand entries is about 10 MB), far below what would exhaust memory.
inline constexpr std::size_t maxPersistedFileBytes = std::size_t(64) << 20;

// Reads a whole file. One longer than maxBytes fails with EFBIG before anything is allocated
// for it; memory that cannot be had fails with ENOMEM. Never throws.
std::expected<std::vector<std::uint8_t>, FileError> readFile(
    const std::filesystem::path& path,
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// A small text file whole (proc and sysfs files, settings files); nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::filesystem::path& path);
// The first line of a text file, without its line feed; nothing when the file cannot be read or
// is empty.
std::optional<std::string> readFirstLine(const std::filesystem::path& path);

// Keeps the `keep` greatest names of the folder's files that begin with prefix and have exactly
// the extension (".log"); deletes the others, smallest name first. A folder that cannot be
// listed is left alone; a failed deletion is ignored.
void pruneByName(const std::filesystem::path& directory, std::string_view prefix,
                 std::string_view extension, std::size_t keep);

// Makes a folder and its parents; an existing folder is success.
std::expected<void, FileError> makeDirectories(const std::filesystem::path& path);
// The same, each folder it makes 0700; folders that exist keep their modes.
std::expected<void, FileError> makePrivateDirectories(const std::filesystem::path& path);
// Mode 0700 for a folder, 0600 for anything else; a symbolic link is not followed and fails
// with ELOOP. A missing path fails with ENOENT.
std::expected<void, FileError> restrictToOwner(const std::filesystem::path& path);

}  // namespace lumetra
