#pragma once

#include "Platform/Text/ISO8601.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// This session's crash record and the judgement of the previous one. At launch it judges how
// the previous session ended from the markers "session.last" and "session.active", opens an
// empty record "crash-<time>.log" and keeps its descriptor for the whole run, and installs
// handlers for the fatal signals and for an exception that ends the program. The handlers
// write into the record using only memory prepared at launch. The orderly shut-down removes
// "session.active", so the next launch can tell a crash or a kill from a clean quit.
//
// Main thread, except the handlers (the faulting thread, in signal context) and appendSection
// (any thread). The record and the markers are created with mode 0600.
class CrashCapture {
public:
    struct PreviousSessionOutcome {
        enum class Kind { crashed, stalled, clean, uncleanNoTrace };
        Kind kind = Kind::clean;
        // The record's file name (crashed and stalled).
        std::string report;

        static PreviousSessionOutcome crashed(std::string report) {
            return {Kind::crashed, std::move(report)};
        }
        static PreviousSessionOutcome stalled(std::string report) {
            return {Kind::stalled, std::move(report)};
        }
        static PreviousSessionOutcome clean() { return {}; }
        static PreviousSessionOutcome uncleanNoTrace() { return {Kind::uncleanNoTrace, {}}; }

        std::string summary() const;
        bool operator==(const PreviousSessionOutcome&) const = default;
    };

    // The executable's identity for symbolising a record later: its GNU build ID in upper-case
    // hexadecimal (the design's image UUID) and its load address.
    struct ImageInfo {
        std::string uuid;
        std::int64_t slide = 0;
        bool operator==(const ImageInfo&) const = default;
    };

    // The written form of the session markers and section openings.
    static constexpr std::string_view sessionLastName = "session.last";
    static constexpr std::string_view sessionActiveName = "session.active";
    static constexpr std::string_view stallSectionMarker = "=== Lumetra main-thread stall ===";

    // "Diagnostics" in the application data folder, made once on first use.
    static const std::filesystem::path& defaultDirectory();

    // The launch: judges the previous session, opens this session's record, writes the markers,
    // keeps the newest 10 records and, when asked, installs the handlers. Every file error is
    // ignored. Returns the outcome, also kept in previousSessionOutcome().
    static PreviousSessionOutcome install(const std::filesystem::path& directory,
                                          const std::string& appVersion,
                                          const std::optional<std::string>& buildSHA, pid_t pid,
                                          WallClockTime now, bool installOSHandlers,
                                          const std::optional<ImageInfo>& imageInfo);
    static std::optional<ImageInfo> liveImageInfo();
    // Removes "session.active" from the folder; every error is ignored.
    static void markCleanShutdown(const std::filesystem::path& directory);

    static PreviousSessionOutcome previousSessionOutcome();
    // This session's record, or -1.
    static int reportFD();

    // The parts of install.
    static PreviousSessionOutcome evaluatePreviousSession(const std::filesystem::path& directory);
    static bool isCrashRecord(std::string_view text);
    // "crash-2026-03-01T20-15-07.412Z.log".
    static std::string recordName(WallClockTime launch);
    static std::string renderHeader(const std::string& appVersion,
                                    const std::optional<std::string>& buildSHA, pid_t pid,
                                    WallClockTime date, const std::optional<ImageInfo>& imageInfo);
    static void prepareCrashBuffers(const std::string& header);
    static void pruneCrashReports(const std::filesystem::path& directory, std::size_t keep);
    static void installOSHandlersIfNeeded();

    // The rule for every other writer of the record (the stall watchdog): nothing without a
    // record; the header first if nobody wrote it yet; then the section in one write. Any
    // thread.
    static void appendSection(std::string_view section);
    // The section of an exception that ends the program (may allocate), before the abort that
    // follows reaches the signal handler.
    static void recordUncaughtException(const std::string& name, const std::string& reason,
                                        const std::vector<std::string>& callStack);

    // The signal path: write(2) in production, replaceable to test a failing writer.
    using Writer = ssize_t (*)(int fd, const void* bytes, std::size_t count);
    // Writes the fatal-signal section: the signal, thread and frame lines, the header when it
    // was not written yet, then the event log's tail. Async-signal-safe. False when a write
    // failed (the rest is then left out).
    static bool writeSignalFirst(int signal, int fd, Writer writer);
    static const char* signalName(int signal);
};

}  // namespace lumetra
