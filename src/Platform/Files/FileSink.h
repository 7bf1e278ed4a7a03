#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

namespace lumetra {

// Where a writer's bytes go: a file of our own, written through its descriptor. Failures are
// errno values. A sink whose writes fail (a full disk, a folder made read-only) is put in by
// tests through the same interface. One thread at a time.
class FileSink {
public:
    virtual ~FileSink() = default;

    // Writes every byte at the current offset; on failure some of them may have been written.
    virtual std::expected<void, int> write(std::span<const std::uint8_t> bytes) = 0;
    // lseek's whence and result.
    virtual std::expected<std::int64_t, int> seek(std::int64_t offset, int whence) = 0;
    virtual std::expected<std::int64_t, int> size() = 0;
    // Closes the descriptor; later writes fail with EBADF. Closing twice is success.
    virtual std::expected<void, int> close() = 0;
    virtual const std::filesystem::path& path() const = 0;

    // Creates the file for writing, mode 0644 less the umask. Fails with EEXIST when anything
    // already sits at path (a dangling symbolic link included): two writers never share a file.
    static std::expected<std::unique_ptr<FileSink>, int> createExclusive(
        const std::filesystem::path& path);
};

}  // namespace lumetra
