#pragma once

#include "Diagnostics/SupportRedactor.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One zip for support: the redacted report, the tails of the media server log and of the event
// log, the newest crash records, report copies and system crash reports, every text redacted.
// Everything here blocks on disk or on the zip tool: never call it on the main thread.
struct SupportBundle {
    struct NamedText {
        std::string name;
        std::string text;
        bool operator==(const NamedText&) const = default;
    };

    struct Inputs {
        std::string diagnosticsText;
        std::optional<std::string> serverLog;
        std::optional<std::string> rotatedServerLog;
        std::vector<NamedText> crashLogs;
        std::vector<NamedText> systemReports;
        std::vector<NamedText> snapshots;
        std::optional<std::string> appEvents;
        RedactionContext redaction;
        std::vector<std::string> knownSecrets;
    };

    struct Gathered {
        std::optional<std::string> serverLog;
        std::optional<std::string> rotatedServerLog;
        std::vector<NamedText> crashLogs;
        std::vector<NamedText> systemReports;
        std::vector<NamedText> snapshots;
    };

    struct Error {
        enum class Kind { zipFailed, file };
        Kind kind = Kind::zipFailed;
        // zipFailed: the zip tool's exit status, or -1 when it did not start or end.
        int32_t status = -1;
        // file: what failed.
        std::string fileFailure;

        static Error zipFailed(int32_t status) { return {Kind::zipFailed, status, {}}; }
        std::string description() const;
        bool operator==(const Error&) const = default;
    };

    static constexpr std::string_view zipToolPath = "/usr/bin/zip";
    static constexpr std::string_view coredumpToolPath = "/usr/bin/coredumpctl";
    // The executables whose system crash reports go in, in this order: the application and the
    // media server.
    static constexpr std::array<std::string_view, 2> systemReportExecutables{"lumetra", "janus"};
    static constexpr std::size_t tailLines = 2000;
    static constexpr std::size_t crashLogLimit = 10;
    static constexpr std::size_t systemReportLimit = 5;
    static constexpr std::size_t snapshotLimit = 5;
    static constexpr int systemReportMaxAgeDays = 30;
    static constexpr std::size_t systemReportMaxBytes = 1000000;
    // The zip tool's deadline: a bundle of a few megabytes takes well under a second.
    static constexpr std::chrono::seconds zipDeadline{60};

    // Writes the bundle into a fresh private work folder under temporaryDirectory and zips it;
    // the zip's path, or the error (a failed export leaves no work folder behind).
    static std::expected<std::filesystem::path, Error> exportResult(
        const std::string& diagnosticsText, const RedactionContext& redaction,
        const std::vector<std::string>& knownSecrets, const std::filesystem::path& logsDirectory,
        const std::filesystem::path& diagnosticsDirectory,
        const std::filesystem::path& temporaryDirectory, std::chrono::system_clock::time_point now);

    static Gathered gatherFiles(const std::filesystem::path& logsDirectory,
                                const std::filesystem::path& diagnosticsDirectory,
                                std::chrono::system_clock::time_point now);
    // The system's crash reports of systemReportExecutables, from systemd-coredump through the
    // subprocess runner; none when the tool is missing or the journal is closed to us.
    static std::vector<NamedText> gatherSystemReports(std::chrono::system_clock::time_point now);
    static std::optional<std::string> gatherAppEvents(const std::filesystem::path& logsDirectory);
    // The last `lines` pieces of text split at "\n"; shorter text unchanged.
    static std::string tail(std::string_view text, std::size_t lines);
    // Writes the bundle folder (files 0600); the relative paths written, in writing order.
    static std::expected<std::vector<std::string>, Error> build(
        const Inputs& inputs, const std::filesystem::path& bundleDirectory);
    // Zips the folder to destination, replacing a file there; the archive's one top-level entry
    // is the folder.
    static std::expected<void, Error> zip(const std::filesystem::path& directory,
                                          const std::filesystem::path& destination);
    // "2026-12-17T02-41-21Z".
    static std::string timeStamp(std::chrono::system_clock::time_point now);
};

}  // namespace lumetra
