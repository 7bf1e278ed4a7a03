#pragma once

#include "Diagnostics/LogFileHandle.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// An append-only text log with a size cap and one rotated generation. A file is rotated before
// the chunk that would take it past the cap, so a chunk is never split across the two files.
// After a failed open or write, output is dropped for 30 s of monotonic time before the file is
// opened again (a wall clock stepped back would stretch the outage); the outage and the recovery
// are logged once each.
//
// append may be called from any thread; it blocks until the bytes are written or dropped on
// the file's own queue "dev.korrin.lumetra.rotatinglogfile".
class RotatingLogFile {
public:
    using OpenFileHandle = std::function<std::expected<std::unique_ptr<LogFileHandle>, FileError>(
        const std::filesystem::path&)>;

    static constexpr double reopenBackoffSeconds = 30;

    // Creates the active file's folder and opens the file (on the caller's thread).
    RotatingLogFile(std::filesystem::path activeURL, std::filesystem::path rotatedURL,
                    std::int64_t maxBytes,
                    OpenFileHandle openFileHandle = &SystemLogFileHandle::open,
                    MonotonicClock now = systemMonotonicClock());
    // "<baseName>.<ext>" in the directory, rotated to "<baseName>.1.<ext>".
    RotatingLogFile(const std::filesystem::path& directory, const std::string& baseName,
                    const std::string& ext, std::int64_t maxBytes,
                    OpenFileHandle openFileHandle = &SystemLogFileHandle::open,
                    MonotonicClock now = systemMonotonicClock());
    ~RotatingLogFile();

    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends the text as UTF-8 with one line feed added unless it already ends with one.
    void append(std::string_view line);
    // Appends the bytes as they are; empty bytes are ignored.
    void append(std::span<const std::uint8_t> bytes);

    // Opens the active file for appending unless it is open already. Thread safe.
    void openHandle();

    const std::filesystem::path& activeURL() const { return activeURL_; }
    const std::filesystem::path& rotatedURL() const { return rotatedURL_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    // Chunks dropped during back-off or lost to a failed open or write. Thread safe.
    std::int64_t droppedWrites() const { return droppedWrites_.load(std::memory_order_relaxed); }

private:
    // On the queue from here on (or on the constructing thread before anyone else sees it).
    void writeStep(std::span<const std::uint8_t> bytes);
    void openHandleNow();
    void rotateIfNeeded(std::size_t incomingByteCount);
    std::int64_t currentSize() const;
    void closeHandle();
    void noteFailure(const std::optional<FileError>& error, bool droppingChunk);
    void noteSuccess();

    const std::filesystem::path activeURL_;
    const std::filesystem::path rotatedURL_;
    const std::int64_t maxBytes_;
    OpenFileHandle openFileHandle_;
    MonotonicClock now_;

    std::unique_ptr<LogFileHandle> handle_;
    std::optional<double> reopenNotBefore_;  // monotonic seconds
    bool inOutage_ = false;
    std::atomic<std::int64_t> droppedWrites_{0};

    // Last member: its worker stops before the state above goes away.
    SerialQueue queue_{"dev.korrin.lumetra.rotatinglogfile"};
};

}  // namespace lumetra
