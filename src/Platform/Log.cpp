/*
 * Sends each log message to standard error, the systemd journal and registered observers.
 * Logger::write does the work on the calling thread, reading switches and the observer list from
 * one process-wide LogState that is made on first use. The switches are atomics read without the
 * lock; the mutex guards the observers and their tokens.
 */
#include "Platform/Log.h"

#include <systemd/sd-journal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace lumetra {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<int, Log::Observer>> observers;
    int nextToken = 1;
    std::atomic<bool> debugEnabled{false};
    std::atomic<bool> standardErrorEnabled{true};
    bool journal = false;

    // Only the exact value "1" turns debug output on; setDebugEnabled can change it later. The
    // journal socket is looked for once, here, so a journal that appears afterwards isn't used.
    LogState() {
        const char* debug = std::getenv("LUMETRA_LOG_DEBUG");
        debugEnabled = debug != nullptr && std::string_view(debug) == "1";
        struct stat info {};
        journal = ::stat("/run/systemd/journal/socket", &info) == 0;
    }
};

LogState& state() {
    static LogState* instance = new LogState();  // never destroyed: logging may run during exit
    return *instance;
}

// Syslog priorities, where a lower number is more urgent.
int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::error: return 3;
    case LogLevel::standard: return 5;
    case LogLevel::info: return 6;
    case LogLevel::debug: return 7;
    }
    return 5;
}

}  // namespace

std::string_view logCategoryName(LogCategory category) {
    switch (category) {
    case LogCategory::render: return "render";
    case LogCategory::audio: return "audio";
    case LogCategory::control: return "control";
    case LogCategory::livekit: return "livekit";
    case LogCategory::webcam: return "webcam";
    case LogCategory::recording: return "recording";
    case LogCategory::pairing: return "pairing";
    case LogCategory::media: return "media";
    case LogCategory::diagnostics: return "diagnostics";
    case LogCategory::updates: return "updates";
    case LogCategory::stream: return "stream";
    case LogCategory::storage: return "storage";
    }
    return "unknown";
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::error: return "error";
    case LogLevel::standard: return "default";
    case LogLevel::info: return "info";
    case LogLevel::debug: return "debug";
    }
    return "default";
}

void Logger::write(LogLevel level, std::string_view message) const {
    LogState& s = state();
    // Hides debug messages from standard error and the journal only; observers further down
    // receive them regardless.
    const bool debugVisible = level != LogLevel::debug || s.debugEnabled.load();
    if (debugVisible && s.standardErrorEnabled.load()) {
        // The line is built whole and written in one call, so that messages from several threads
        // don't mix within a line.
        std::string line = fmt::format("lumetra {}/{} [{}] {}\n", Log::subsystem,
                                       logCategoryName(category_), logLevelName(level), message);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (s.journal && debugVisible) {
        // A string_view need not end in a null, hence the explicit lengths; the final nullptr ends
        // the argument list.
        sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(),
                        "PRIORITY=%d", journalPriority(level), "SYSLOG_IDENTIFIER=lumetra",
                        "LUMETRA_SUBSYSTEM=%.*s", static_cast<int>(Log::subsystem.size()),
                        Log::subsystem.data(), "LUMETRA_CATEGORY=%.*s",
                        static_cast<int>(logCategoryName(category_).size()),
                        logCategoryName(category_).data(), nullptr);
    }
    // Held while the observers run, so they are called one at a time. An observer must not log,
    // add or remove observers on this thread: the mutex isn't recursive.
    std::lock_guard lock(s.mutex);
    if (s.observers.empty()) {
        return;
    }
    Log::Entry entry{category_, level, std::string(message)};
    for (auto& [token, observer] : s.observers) {
        observer(entry);
    }
}

namespace Log {

int addObserver(Observer observer) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Tokens count up from 1 and aren't reused after removal.
    int token = s.nextToken++;
    s.observers.emplace_back(token, std::move(observer));
    return token;
}

// Waits for a write that is calling observers, so the observer isn't running once this returns. An
// unknown token removes nothing.
void removeObserver(int token) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.observers, [token](const auto& entry) { return entry.first == token; });
}

void setDebugEnabled(bool enabled) { state().debugEnabled = enabled; }
void setStandardErrorEnabled(bool enabled) { state().standardErrorEnabled = enabled; }

}  // namespace Log

}  // namespace lumetra
