#pragma once

#include "Diagnostics/RotatingLogFile.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Text/ISO8601.h"
#include "Platform/Runtime/SerialQueue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The log of events the operator or support should see later. Keeps the newest entries in
// memory, folds an immediate repeat of the newest entry into its count, mirrors each new entry
// to "lumetra-events.log" once a file is attached, and keeps the newest 64 entries as text in a
// fixed block that a crash handler can copy without a lock or an allocation.
//
// record, snapshot and attachPersistentLog are thread safe; file writes go out in order on the
// queue "dev.korrin.lumetra.eventlog.persist", so record never waits for the disk.
class EventLog {
public:
    struct Entry {
        WallClockTime at;
        std::string category;
        std::string text;
        WallClockTime lastAt;
        std::int64_t count = 1;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t rawTailCapacity = 10240;
    static constexpr std::size_t tailLineCount = 64;
    // Including the newline; 64 of them fill the block exactly.
    static constexpr std::size_t tailLineMaxBytes = rawTailCapacity / tailLineCount;

    // now dates the entries; uptime times the persistent file's back-off after a failure.
    explicit EventLog(int capacity = 200, double coalesceWindow = 60,
                      WallClock now = systemWallClock(),
                      MonotonicClock uptime = systemMonotonicClock());
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Made on the first call, which allocates and may wait on a lock: a signal handler never
    // makes that call, it uses the log (or its tail addresses) cached when it was installed.
    static EventLog& shared();

    void record(std::string_view category, std::string_view text);

    // Mirrors entries recorded from now on to "lumetra-events.log" in the directory, rotated to
    // "lumetra-events.1.log" past maxBytes. The session-start line, if any, goes out first.
    void attachPersistentLog(
        const std::filesystem::path& directory, std::int64_t maxBytes,
        std::optional<std::string> sessionStart,
        RotatingLogFile::OpenFileHandle openFileHandle = &SystemLogFileHandle::open);
    // Waits until every file write queued so far is done.
    void flushPersistentLog();

    // Oldest first.
    std::vector<Entry> snapshot() const;

    // "<at> [<category>] <text>" plus " x<count>" for a repeat; no trailing newline.
    static std::vector<std::string> lines(std::span<const Entry> entries);

    // The crash tail: newest 64 lines, oldest first, each at most 160 bytes with its newline.
    // The block and the length cell never move while the log exists (the shared log is never
    // destroyed), so a crash handler may keep their addresses.
    const char* rawTailBuffer() const { return tail_->buffer.data(); }
    const std::atomic<std::int64_t>* rawTailLength() const { return &tail_->length; }
    // Copies the crash tail into destination and returns the bytes copied. Async-signal-safe:
    // no lock, no allocation. If it interrupts a refresh on its own thread it still returns
    // whole bytes of the block, bounded by its length cell.
    std::size_t copyRawTail(char* destination, std::size_t capacity) const noexcept;
    // The crash tail as text (allocates; not for a signal handler).
    std::string rawTail() const;

private:
    struct TailLine {
        std::uint8_t length = 0;
        std::array<char, tailLineMaxBytes> bytes{};
    };
    // Lives on the heap, never moved, so its addresses can be handed out once.
    struct CrashTail {
        std::array<char, rawTailCapacity> buffer{};
        std::atomic<std::int64_t> length{0};
        // Odd while the buffer is being rewritten.
        std::atomic<std::uint64_t> generation{0};
    };
    // A signal handler may only touch lock-free atomics.
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    static void makeTailLine(const Entry& entry, TailLine& line);
    void refreshRawTail(bool replacingLast);

    const std::size_t capacity_;
    const double coalesceWindow_;
    WallClock now_;
    MonotonicClock uptime_;

    mutable std::mutex lock_;
    std::deque<Entry> entries_;
    // A ring of the newest tail lines: tailCount_ of them from tailStart_.
    std::array<TailLine, tailLineCount> tailLines_{};
    std::size_t tailStart_ = 0;
    std::size_t tailCount_ = 0;
    std::unique_ptr<CrashTail> tail_;
    std::shared_ptr<RotatingLogFile> persistentFile_;

    // Last member: stops, after writing what is queued, before the state above goes away.
    SerialQueue persistentQueue_{"dev.korrin.lumetra.eventlog.persist"};
};

}  // namespace lumetra
