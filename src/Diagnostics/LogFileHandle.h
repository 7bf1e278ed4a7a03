#pragma once

#include "Platform/Files/FileSystem.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

namespace lumetra {

// An open, writable file. Used on one thread at a time.
class LogFileHandle {
public:
    virtual ~LogFileHandle() = default;

    virtual std::expected<void, FileError> write(std::span<const std::uint8_t> bytes) = 0;
    // Returns the new offset.
    virtual std::expected<std::uint64_t, FileError> seekToEnd() = 0;
    virtual std::expected<void, FileError> close() = 0;
};

// The system's file handle over a descriptor; closes it when destroyed if still open.
class SystemLogFileHandle final : public LogFileHandle {
public:
    // Opens an existing file for writing; does not create it.
    static std::expected<std::unique_ptr<LogFileHandle>, FileError> open(
        const std::filesystem::path& path);

    ~SystemLogFileHandle() override;

    std::expected<void, FileError> write(std::span<const std::uint8_t> bytes) override;
    std::expected<std::uint64_t, FileError> seekToEnd() override;
    std::expected<void, FileError> close() override;

private:
    SystemLogFileHandle(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_;
    std::filesystem::path path_;
};

}  // namespace lumetra
