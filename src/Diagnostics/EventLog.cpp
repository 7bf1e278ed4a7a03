/*
 * Keeps a bounded history of events in memory and derives two outputs from it: lines in a rotating
 * file and a block of text that a signal handler can read. record changes the history, refreshes
 * the block and queues the file line under one hold of lock_, so all three agree on the order. The
 * block is built from a ring of lines already cut to size. Its generation count lets copyRawTail,
 * which takes no lock, notice that a rewrite ran during its copy and try again.
 */
#include "Diagnostics/EventLog.h"

#include "Platform/Files/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace lumetra {

namespace {

bool isUTF8Continuation(char byte) {
    // Bytes of the form 10xxxxxx continue a character: 0xA9 masked with 0xC0 gives 0x80, while the
    // lead byte 0xC3 gives 0xC0.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::string lineFor(const EventLog::Entry& entry) {
    if (entry.count > 1) {
        return fmt::format("{} [{}] {} x{}", formatISO8601(entry.at), entry.category, entry.text,
                           entry.count);
    }
    return fmt::format("{} [{}] {}", formatISO8601(entry.at), entry.category, entry.text);
}

}  // namespace

// A capacity below 1 becomes 1, so that the newest entry survives the trimming in record, which
// reads it again afterwards.
EventLog::EventLog(int capacity, double coalesceWindow, WallClock now, MonotonicClock uptime)
    : capacity_(static_cast<std::size_t>(std::max(capacity, 1))),
      coalesceWindow_(coalesceWindow),
      now_(std::move(now)),
      uptime_(std::move(uptime)),
      tail_(std::make_unique<CrashTail>()) {}

EventLog::~EventLog() = default;

EventLog& EventLog::shared() {
    // Never destroyed: the crash handler keeps the tail's addresses for the whole process.
    static EventLog* instance = new EventLog();
    return *instance;
}

void EventLog::record(std::string_view category, std::string_view text) {
    const WallClockTime now = now_();
    std::lock_guard guard(lock_);
    if (!entries_.empty()) {
        Entry& newest = entries_.back();
        // Measured from the latest repeat, not from the first event, so a steady repeat keeps
        // folding: with a window of 60 s, events at 0, 50 and 100 s become one entry with count 3.
        // A wall clock set back gives a negative gap, which folds too.
        const std::chrono::duration<double> sinceLast = now - newest.lastAt;
        if (newest.category == category && newest.text == text &&
            sinceLast.count() <= coalesceWindow_) {
            // At its maximum the count stays put instead of overflowing.
            if (newest.count < std::numeric_limits<std::int64_t>::max()) {
                ++newest.count;
            }
            newest.lastAt = now;
            refreshRawTail(true);
            return;  // a repeat writes nothing to the file
        }
    }
    entries_.push_back(Entry{now, std::string(category), std::string(text), now, 1});
    while (entries_.size() > capacity_) {
        entries_.pop_front();
    }
    refreshRawTail(false);
    // Queued under the lock so that the file keeps the order of memory; the line itself is
    // formatted on the queue.
    if (persistentFile_) {
        // The task owns a copy of the entry and a share of the file, so a later repeat, a trim or
        // a newly attached file cannot change what it writes or where.
        persistentQueue_.async([file = persistentFile_, entry = entries_.back()] {
            std::string line = lineFor(entry);
            // One entry stays one line in the file even when its text has newlines.
            std::replace(line.begin(), line.end(), '\n', ' ');
            file->append(line);
        });
    }
}

std::vector<EventLog::Entry> EventLog::snapshot() const {
    std::lock_guard guard(lock_);
    return {entries_.begin(), entries_.end()};
}

std::vector<std::string> EventLog::lines(std::span<const Entry> entries) {
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        result.push_back(lineFor(entry));
    }
    return result;
}

void EventLog::makeTailLine(const Entry& entry, TailLine& line) {
    // Cut on bytes: at most 159 of them, never inside a UTF-8 sequence, so that the line and
    // its newline fit in 160 bytes whatever the script.
    constexpr std::size_t keep = tailLineMaxBytes - 1;
    const std::string text = lineFor(entry);
    std::size_t length = std::min(text.size(), keep);
    // Three steps are enough, as a UTF-8 character has at most three continuation bytes. If a
    // three-byte character takes up bytes 158 to 160, byte 159 continues it, so the length goes
    // from 159 to 158 and the whole character is left out.
    if (text.size() > keep) {
        // text[length] is the first byte left out; back up while it continues a character.
        for (int step = 0; step < 3 && length > 0 && isUTF8Continuation(text[length]); ++step) {
            --length;
        }
    }
    std::replace_copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length),
                      line.bytes.begin(), '\n', ' ');
    line.bytes[length] = '\n';
    // At most 160, which fits the eight-bit length.
    line.length = static_cast<std::uint8_t>(length + 1);
}

// Brings the ring and then the crash block in line with the newest entry. The caller holds lock_,
// so there is one writer at a time. For a repeat the newest line is made again in its own slot,
// because its count has changed.
void EventLog::refreshRawTail(bool replacingLast) {
    if (entries_.empty()) {
        tailStart_ = 0;
        tailCount_ = 0;
        tail_->length.store(0, std::memory_order_release);
        return;
    }
    // A new entry takes the next free slot or, once all 64 are in use, the slot of the oldest
    // line. With start 0 and count 64, the start moves to 1 and the newest line goes to slot (1 +
    // 64 - 1) % 64 = 0.
    if (!replacingLast || tailCount_ == 0) {
        if (tailCount_ < tailLineCount) {
            ++tailCount_;
        } else {
            tailStart_ = (tailStart_ + 1) % tailLineCount;
        }
    }
    makeTailLine(entries_.back(), tailLines_[(tailStart_ + tailCount_ - 1) % tailLineCount]);

    CrashTail& tail = *tail_;
    // The generation turns odd before the first byte changes, and the release fence keeps the
    // bytes below from becoming visible ahead of that mark. A relaxed load will do, since writers
    // exclude each other through lock_.
    const std::uint64_t generation = tail.generation.load(std::memory_order_relaxed);
    tail.generation.store(generation + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::size_t total = 0;
    for (std::size_t i = 0; i < tailCount_; ++i) {
        const TailLine& line = tailLines_[(tailStart_ + i) % tailLineCount];
        const std::size_t n = std::min<std::size_t>(line.length, rawTailCapacity - total);
        std::memcpy(tail.buffer.data() + total, line.bytes.data(), n);
        total += n;
    }
    tail.length.store(static_cast<std::int64_t>(total), std::memory_order_release);
    // Back to even, say from 7 to 8. Release order means that a reader who sees the new value also
    // sees the bytes and the length that belong to it.
    tail.generation.store(generation + 2, std::memory_order_release);
}

// Accepts a copy when the generation was even before it and is the same after it. The number of
// attempts is bounded because a handler may have interrupted refreshRawTail on its own thread: the
// generation then stays odd until the handler returns, so waiting for an even one would never end.
// The last copy is then returned as it stands.
std::size_t EventLog::copyRawTail(char* destination, std::size_t capacity) const noexcept {
    const CrashTail& tail = *tail_;
    std::size_t copied = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t before = tail.generation.load(std::memory_order_acquire);
        const auto length = static_cast<std::size_t>(
            std::clamp<std::int64_t>(tail.length.load(std::memory_order_acquire), 0,
                                     static_cast<std::int64_t>(rawTailCapacity)));
        copied = std::min(length, capacity);
        std::memcpy(destination, tail.buffer.data(), copied);
        // Keeps the second read of the generation from moving ahead of the byte copy it has to
        // check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && tail.generation.load(std::memory_order_relaxed) == before) {
            break;
        }
    }
    return copied;
}

std::string EventLog::rawTail() const {
    std::string text(rawTailCapacity, '\0');
    text.resize(copyRawTail(text.data(), text.size()));
    return text;
}

void EventLog::attachPersistentLog(const std::filesystem::path& directory, std::int64_t maxBytes,
                                   std::optional<std::string> sessionStart,
                                   RotatingLogFile::OpenFileHandle openFileHandle) {
    auto file = std::make_shared<RotatingLogFile>(directory, "lumetra-events", "log", maxBytes,
                                                  std::move(openFileHandle), uptime_);
    (void)makeDirectories(directory);  // the file reports its own write failures
    // Opened before lock_ is taken, so that record is not held up meanwhile.
    file->openHandle();
    std::lock_guard guard(lock_);
    persistentFile_ = file;
    // Under the same lock, so that it goes out before any line recorded from now on.
    if (sessionStart) {
        persistentQueue_.async([file, line = std::move(*sessionStart)] { file->append(line); });
    }
}

void EventLog::flushPersistentLog() {
    // Waits without holding lock_, so other threads can go on recording.
    persistentQueue_.drain();
}

}  // namespace lumetra
