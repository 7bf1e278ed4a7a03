#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace lumetra {

// Developer log categories under the subsystem "dev.korrin.lumetra", in their fixed order.
enum class LogCategory {
    render,
    audio,
    control,
    livekit,
    webcam,
    recording,
    pairing,
    media,
    diagnostics,
    updates,
    stream,
    storage,
};

enum class LogLevel { error, standard, info, debug };

std::string_view logCategoryName(LogCategory category);
std::string_view logLevelName(LogLevel level);

// One logger per category. Thread safe; messages are "[Component] text".
class Logger {
public:
    constexpr explicit Logger(LogCategory category) : category_(category) {}

    LogCategory category() const { return category_; }

    void write(LogLevel level, std::string_view message) const;

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }
    // The "default" level of the system log.
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::standard, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }

private:
    LogCategory category_;
};

namespace Log {

inline constexpr std::string_view subsystem = "dev.korrin.lumetra";

inline constexpr Logger render{LogCategory::render};
inline constexpr Logger audio{LogCategory::audio};
inline constexpr Logger control{LogCategory::control};
inline constexpr Logger livekit{LogCategory::livekit};
inline constexpr Logger webcam{LogCategory::webcam};
inline constexpr Logger recording{LogCategory::recording};
inline constexpr Logger pairing{LogCategory::pairing};
inline constexpr Logger media{LogCategory::media};
inline constexpr Logger diagnostics{LogCategory::diagnostics};
inline constexpr Logger updates{LogCategory::updates};
inline constexpr Logger stream{LogCategory::stream};
inline constexpr Logger storage{LogCategory::storage};

struct Entry {
    LogCategory category;
    LogLevel level;
    std::string message;
};

// Receives every entry in addition to standard error and the journal. Tests install one to
// read what was logged; the application installs none. Observers run one at a time, on the
// logging thread; what an observer logs itself reaches standard error and the journal only.
using Observer = std::function<void(const Entry&)>;

// Returns a token; the observer stays until removeObserver is called with it, which waits for
// a call in progress on another thread. Both may be called from an observer.
int addObserver(Observer observer);
void removeObserver(int token);

// Debug entries reach standard error only when enabled (LUMETRA_LOG_DEBUG=1 at start).
void setDebugEnabled(bool enabled);
// Standard error output can be silenced (tests that log thousands of lines).
void setStandardErrorEnabled(bool enabled);

}  // namespace Log

}  // namespace lumetra
