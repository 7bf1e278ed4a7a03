/*
 * Delivers each log message on the calling thread to standard error, the systemd journal and the
 * registered observers, as far as each is in use. Logger::write does this from one process-wide
 * LogState, built on first use. The debug and standard error switches are atomics read without a
 * lock, while the observer list has a mutex that write takes last and holds until the observers
 * have returned.
 */
#include "Platform/Runtime/Log.h"

#include <sys/stat.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace lumetra {

namespace {

using ObserverList = std::vector<std::pair<int, Log::Observer>>;

struct LogState {
    // Held while observers run, so that removeObserver waits for a call on another thread;
    // recursive, so that an observer may add or remove one.
    std::recursive_mutex mutex;
    // Replaced, never changed in place: a delivery walks the list it started with.
    std::shared_ptr<const ObserverList> observers = std::make_shared<const ObserverList>();
    // Tokens count up from 1, so the token of a removed observer does not match one added later.
    int nextToken = 1;
    std::atomic<bool> debugEnabled{false};
    std::atomic<bool> standardErrorEnabled{true};
    bool journal = false;

    LogState() {
        const char* debug = std::getenv("LUMETRA_LOG_DEBUG");
        // Only the exact text "1" turns debug on. The null test comes first because a string_view
        // must not be built from a null pointer.
        debugEnabled = debug != nullptr && std::string_view(debug) == "1";
        struct stat info {};
        // Tested once, when the state is built: a journal that starts later is not noticed by this
        // process.
        journal = ::stat("/run/systemd/journal/socket", &info) == 0;
    }
};

LogState& state() {
    static LogState* instance = new LogState();  // never destroyed: logging may run during exit
    return *instance;
}

// Maps to syslog priorities, where a lower number is more urgent: 3 is error, 5 notice, 6
// informational, 7 debug.
int journalPriority(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return 3;
        case LogLevel::standard:
            return 5;
        case LogLevel::info:
            return 6;
        case LogLevel::debug:
            return 7;
    }
    return 5;
}

}  // namespace

std::string_view logCategoryName(LogCategory category) {
    switch (category) {
        case LogCategory::render:
            return "render";
        case LogCategory::audio:
            return "audio";
        case LogCategory::control:
            return "control";
        case LogCategory::livekit:
            return "room";
        case LogCategory::webcam:
            return "webcam";
        case LogCategory::recording:
            return "recording";
        case LogCategory::pairing:
            return "pairing";
        case LogCategory::media:
            return "media";
        case LogCategory::diagnostics:
            return "diagnostics";
        case LogCategory::updates:
            return "updates";
        case LogCategory::stream:
            return "stream";
        case LogCategory::storage:
            return "storage";
        case LogCategory::uvc:
            return "uvc";
    }
    return "unknown";
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return "error";
        case LogLevel::standard:
            return "default";
        case LogLevel::info:
            return "info";
        case LogLevel::debug:
            return "debug";
    }
    return "default";
}

void Logger::write(LogLevel level, std::string_view message) const {
    LogState& s = state();
    // Filters debug entries for standard error and the journal only; observers receive them even
    // while debug is off.
    const bool debugVisible = level != LogLevel::debug || s.debugEnabled.load();
    if (debugVisible && s.standardErrorEnabled.load()) {
        // Built whole and written with one fwrite, which locks the stream, so lines from several
        // threads do not mix.
        std::string line = fmt::format("lumetra {}/{} [{}] {}\n", Log::subsystem,
                                       logCategoryName(category_), logLevelName(level), message);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (s.journal && debugVisible) {
        // A string_view need not end in a null character, so each %.*s takes its length as an int
        // first. The closing nullptr ends the argument list.
        sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(),
                        "PRIORITY=%d", journalPriority(level), "SYSLOG_IDENTIFIER=lumetra",
                        "LUMETRA_SUBSYSTEM=%.*s", static_cast<int>(Log::subsystem.size()),
                        Log::subsystem.data(), "LUMETRA_CATEGORY=%.*s",
                        static_cast<int>(logCategoryName(category_).size()),
                        logCategoryName(category_).data(), nullptr);
    }
    // An observer that logs: its line goes to standard error and the journal, not round again.
    thread_local bool delivering = false;
    // Tested before locking: the recursive mutex would let this thread in again, and a logging
    // observer would call itself without end.
    if (delivering) {
        return;
    }
    std::lock_guard lock(s.mutex);
    // This pointer keeps the list alive if an observer replaces it. When observer 1 removes
    // observer 2 during an entry, 2 still receives that entry but not the next.
    const std::shared_ptr<const ObserverList> observers = s.observers;
    if (observers->empty()) {
        return;
    }
    delivering = true;
    Log::Entry entry{category_, level, std::string(message)};
    for (const auto& [token, observer] : *observers) {
        observer(entry);
    }
    delivering = false;
}

namespace Log {

int addObserver(Observer observer) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    int token = s.nextToken++;
    auto next = std::make_shared<ObserverList>(*s.observers);
    next->emplace_back(token, std::move(observer));
    s.observers = std::move(next);
    return token;
}

void removeObserver(int token) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    auto next = std::make_shared<ObserverList>(*s.observers);
    std::erase_if(*next, [token](const auto& entry) { return entry.first == token; });
    s.observers = std::move(next);
}

// Applies to the journal as well as to standard error, from the next write on.
void setDebugEnabled(bool enabled) {
    state().debugEnabled = enabled;
}
void setStandardErrorEnabled(bool enabled) {
    state().standardErrorEnabled = enabled;
}

}  // namespace Log

}  // namespace lumetra
