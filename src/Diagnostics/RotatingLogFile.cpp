/*
 * Appends chunks to a size-capped file and moves it to a second name when the next chunk would not
 * fit. Appends and openHandle run their work on the serial queue, so the handle, the back-off time
 * and the outage flag are used by one step at a time. writeStep drops the chunk during back-off,
 * otherwise opens and rotates as needed, writes, and records the result. A noted failure closes
 * the handle, so the next attempt starts with a fresh open.
 */
#include "Diagnostics/RotatingLogFile.h"

#include "Platform/Runtime/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace lumetra {

namespace {

std::filesystem::path withSuffix(const std::filesystem::path& directory,
                                 const std::string& baseName, const std::string& suffix) {
    return directory / (baseName + suffix);
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path activeURL, std::filesystem::path rotatedURL,
                                 std::int64_t maxBytes, OpenFileHandle openFileHandle,
                                 MonotonicClock now)
    : activeURL_(std::move(activeURL)),
      rotatedURL_(std::move(rotatedURL)),
      maxBytes_(maxBytes),
      openFileHandle_(std::move(openFileHandle)),
      now_(std::move(now)) {
    // Logs name cameras, hosts and addresses: the owner's alone, also where an older version
    // left them open. A failure here shows up as the open's.
    if (activeURL_.has_parent_path()) {
        (void)makePrivateDirectories(activeURL_.parent_path());
        (void)restrictToOwner(activeURL_.parent_path());
    }
    (void)restrictToOwner(rotatedURL_);
    // Runs directly, since no other thread can reach the object yet. If the file can't be opened,
    // the first write tries again and reports it.
    openHandleNow();
}

RotatingLogFile::RotatingLogFile(const std::filesystem::path& directory,
                                 const std::string& baseName, const std::string& ext,
                                 std::int64_t maxBytes, OpenFileHandle openFileHandle,
                                 MonotonicClock now)
    : RotatingLogFile(withSuffix(directory, baseName, "." + ext),
                      withSuffix(directory, baseName, ".1." + ext), maxBytes,
                      std::move(openFileHandle), std::move(now)) {}

RotatingLogFile::~RotatingLogFile() {
    queue_.sync([this] { closeHandle(); });
}

void RotatingLogFile::append(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        append(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        return;
    }
    // The line feed is joined to the text before queuing, so neither another thread's output nor a
    // rotation can come between them.
    std::string chunk;
    chunk.reserve(line.size() + 1);
    chunk.append(line);
    chunk.push_back('\n');
    append(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
}

void RotatingLogFile::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // sync returns only after the step has run, so the span can be captured without copying its
    // bytes.
    queue_.sync([this, bytes] { writeStep(bytes); });
}

void RotatingLogFile::appendLines(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    queue_.sync([this, bytes] {
        auto rest = bytes;
        while (!rest.empty()) {
            const auto newline = std::find(rest.begin(), rest.end(), std::uint8_t('\n'));
            // Counts the line feed in; a last line without one is written as it is. Each line is a
            // chunk of its own, so a rotation can fall between two lines but not inside one.
            const auto length =
                newline == rest.end() ? rest.size() : std::size_t(newline - rest.begin()) + 1;
            writeStep(rest.first(length));
            rest = rest.subspan(length);
        }
    });
}

void RotatingLogFile::openHandle() {
    queue_.sync([this] { openHandleNow(); });
}

void RotatingLogFile::writeStep(std::span<const std::uint8_t> bytes) {
    if (!handle_) {
        if (reopenNotBefore_ && now_() < *reopenNotBefore_) {
            droppedWrites_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        openHandleNow();
    }
    rotateIfNeeded(bytes.size());
    // Reached when the first open or the one after a rotation gave no handle. The lost chunk is
    // counted here, once, whichever step failed.
    if (!handle_) {
        noteFailure(std::nullopt, true);
        return;
    }
    if (auto written = handle_->write(bytes); written) {
        noteSuccess();
    } else {
        noteFailure(written.error(), true);
    }
}

void RotatingLogFile::openHandleNow() {
    if (handle_) {
        return;
    }
    // Create it empty if missing; a failure shows up when opening.
    const int created = ::open(activeURL_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The mode passed to open applies only to a newly created file, so fchmod also tightens one
    // that already existed.
    if (created >= 0) {
        ::fchmod(created, 0600);
        ::close(created);
    }
    auto opened = openFileHandle_(activeURL_);
    if (!opened) {
        return;  // the write step reports it
    }
    std::unique_ptr<LogFileHandle> handle = std::move(*opened);
    if (auto seeked = handle->seekToEnd(); !seeked) {
        (void)handle->close();
        // No chunk is counted here; writeStep does that when it finds no handle.
        noteFailure(seeked.error(), false);
        return;
    }
    handle_ = std::move(handle);
}

void RotatingLogFile::rotateIfNeeded(std::size_t incomingByteCount) {
    const std::int64_t size = currentSize();
    // With a cap of 100 and 90 bytes in the file, 10 more still fit and 11 rotate. A chunk larger
    // than the cap is written whole.
    if (size + static_cast<std::int64_t>(incomingByteCount) <= maxBytes_) {
        return;
    }
    // Must come before the rename: an open descriptor follows the renamed file, and new output
    // would land in the rotated one.
    closeHandle();
    std::error_code ignored;
    std::filesystem::remove(rotatedURL_, ignored);
    // If the rename fails, the old file is reopened and grows past the cap, so output is kept.
    std::filesystem::rename(activeURL_, rotatedURL_, ignored);
    openHandleNow();
}

std::int64_t RotatingLogFile::currentSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(activeURL_, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void RotatingLogFile::closeHandle() {
    if (handle_) {
        (void)handle_->close();
        handle_.reset();
    }
}

void RotatingLogFile::noteFailure(const std::optional<FileError>& error, bool droppingChunk) {
    if (droppingChunk) {
        droppedWrites_.fetch_add(1, std::memory_order_relaxed);
    }
    closeHandle();
    reopenNotBefore_ = now_() + reopenBackoffSeconds;
    // Later failures in the same outage still count drops and restart the back-off, but aren't
    // logged again.
    if (inOutage_) {
        return;
    }
    inOutage_ = true;
    Log::diagnostics.error(
        "[RotatingLogFile] write to {} failed, dropping output and retrying in {}s: {}",
        activeURL_.filename().string(), static_cast<long>(reopenBackoffSeconds),
        error ? error->description() : std::string("could not open file"));
}

void RotatingLogFile::noteSuccess() {
    reopenNotBefore_.reset();
    if (inOutage_) {
        inOutage_ = false;
        Log::diagnostics.notice("[RotatingLogFile] write to {} recovered",
                                activeURL_.filename().string());
    }
}

}  // namespace lumetra
