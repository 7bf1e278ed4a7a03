/*
 * Collects logs, crash records, system reports and snapshots, redacts their text and packs them
 * into one zip file. exportResult drives the run: gatherFiles and gatherAppEvents read the sources
 * into memory, build writes redacted copies into a bundle folder, and zip packs that folder.
 * Gathering treats a source file it cannot read as absent, while a failed write or zip ends the
 * export with an Error. Redaction happens inside build, so the gathered strings are still raw
 * until then.
 */
#include "Diagnostics/SupportBundle.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/Process/SubprocessRunner.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Text/UTF8.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// The whole file as valid UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> readStrictText(const fs::path& path) {
    auto bytes = readFile(path, maxPersistedFileBytes);
    if (!bytes || !isStrictUTF8(*bytes)) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// The modification time is read once and kept, so the sort compares fixed values even if a file is
// written to meanwhile.
struct Candidate {
    fs::path path;
    fs::file_time_type modified;
};

// The newest `limit` regular files of the folder whose names match, newest first (equal dates:
// the greater name first), decoded with replacement characters.
template <typename Matches>
std::vector<SupportBundle::NamedText> newest(const fs::path& directory, std::size_t limit,
                                             Matches matches) {
    std::vector<Candidate> candidates;
    std::error_code error;
    // The error code overload turns a missing or unreadable folder into an empty loop instead of
    // an exception.
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const auto name = entry.path().filename().string();
        std::error_code entryError;
        if (!matches(name) || !entry.is_regular_file(entryError) || entryError) {
            continue;
        }
        const auto modified = entry.last_write_time(entryError);
        if (!entryError) {
            candidates.push_back({entry.path(), modified});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified != b.modified) {
            return a.modified > b.modified;
        }
        return a.path.filename().string() > b.path.filename().string();
    });
    if (candidates.size() > limit) {
        candidates.resize(limit);
    }
    std::vector<SupportBundle::NamedText> out;
    for (const auto& candidate : candidates) {
        // Reading comes after the cut to limit, so a file that cannot be read leaves the result
        // one shorter and no older file takes its place.
        auto bytes = readFile(candidate.path, maxPersistedFileBytes);
        if (bytes) {
            out.push_back({candidate.path.filename().string(), lossyUTF8(*bytes)});
        }
    }
    return out;
}

// The status is 0 because description ignores it for file errors and prints only the failure text.
SupportBundle::Error fileError(const FileError& error) {
    return {SupportBundle::Error::Kind::file, 0, error.description()};
}

std::expected<void, SupportBundle::Error> makePrivateFolder(const fs::path& path) {
    if (auto made = makePrivateDirectories(path); !made) {
        return std::unexpected(fileError(made.error()));
    }
    return {};
}

std::string redacted(std::string_view text, const SupportBundle::Inputs& inputs) {
    return SupportRedactor::redact(text, inputs.redaction, inputs.knownSecrets).text;
}

void sortByNameDescending(std::vector<SupportBundle::NamedText>& items) {
    // Stable, so items with equal names keep the order in which they were gathered.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.name > b.name; });
}

// The last path component of a name; a name that has none ("..", "/") is not written.
std::optional<std::string> safeComponent(const std::string& name) {
    // Keeps each file directly inside its group's folder: "../../a.txt" becomes "a.txt", and
    // "logs/" has no last component and gives nothing.
    const auto component = fs::path(name).filename().string();
    if (component.empty() || component == "." || component == "..") {
        return std::nullopt;
    }
    return component;
}

}  // namespace

std::string SupportBundle::Error::description() const {
    if (kind == Kind::file) {
        return "The support bundle could not be written: " + fileFailure;
    }
    // A negative status stands for a run that gave no result, as opposed to an exit status
    // reported by the tool.
    if (status < 0) {
        return "The support bundle could not be zipped: the zip tool did not run (zipFailed(-1))";
    }
    return "The support bundle could not be zipped (zipFailed(" + std::to_string(status) + "))";
}

// UTC with hyphens in place of colons, so the text fits in a file name and sorts in time order.
// The epoch itself gives "1970-01-01T00-00-00Z".
std::string SupportBundle::timeStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts);
    return text;
}

std::string SupportBundle::tail(std::string_view text, std::size_t lines) {
    // Counts pieces between line feeds, so a final line feed adds an empty last piece: "a\nb\n"
    // has 3, and its tail of 2 is "b\n".
    std::size_t pieces = 1;
    for (const char c : text) {
        pieces += c == '\n' ? 1 : 0;
    }
    if (pieces <= lines) {
        return std::string(text);
    }
    // Skip past the first (pieces - lines) line feeds.
    std::size_t skip = pieces - lines;
    std::size_t position = 0;
    while (skip > 0) {
        position = text.find('\n', position) + 1;
        --skip;
    }
    return std::string(text.substr(position));
}

SupportBundle::Gathered SupportBundle::gatherFiles(const fs::path& logsDirectory,
                                                   const fs::path& diagnosticsDirectory,
                                                   std::chrono::system_clock::time_point now) {
    Gathered gathered;
    // A log that is missing, unreadable or not valid UTF-8 stays empty here, and build then writes
    // no file for it.
    gathered.serverLog = readStrictText(logsDirectory / "livekit-server.log");
    gathered.rotatedServerLog = readStrictText(logsDirectory / "livekit-server.1.log");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(diagnosticsDirectory, error)) {
        const auto name = entry.path().filename().string();
        // All matching crash logs are taken, in whatever order the folder lists them; build sorts
        // them and applies the limit.
        if (!name.starts_with("crash-")) {
            continue;
        }
        if (auto text = readStrictText(entry.path())) {
            gathered.crashLogs.push_back({name, std::move(*text)});
        }
    }
    // Unlike the crash logs, snapshots are limited here by modification time, and invalid bytes
    // are replaced instead of dropping the file.
    gathered.snapshots = newest(diagnosticsDirectory, snapshotLimit, [](const std::string& name) {
        return name.starts_with("diagnostics-") && name.ends_with(".txt");
    });
    gathered.systemReports = gatherSystemReports(now);
    return gathered;
}

// Asks the core dump tool for a list of recent dumps, then for the details of the newest few per
// executable. If the list cannot be had, the result is empty and the export goes on without these
// reports.
std::vector<SupportBundle::NamedText> SupportBundle::gatherSystemReports(
    std::chrono::system_clock::time_point now) {
    std::vector<NamedText> reports;
    const auto since = now - std::chrono::hours(24 * systemReportMaxAgeDays);
    const auto sinceSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
    const auto list = SubprocessRunner::run(
        std::string(coredumpToolPath),
        {"--json=short", "--no-pager", "--since=@" + std::to_string(sinceSeconds), "list"});
    if (!list || list->status != 0) {
        return reports;
    }
    // Parsing with exceptions turned off yields a discarded value on bad JSON, which is not an
    // array, so the next test covers malformed output too.
    const auto entries = nlohmann::json::parse(list->output, nullptr, false);
    if (!entries.is_array()) {
        return reports;
    }
    struct Dump {
        long long time;
        long long pid;
    };
    // Dumps are sorted and limited separately for each executable, so one that crashes often does
    // not crowd out the reports of another.
    for (const auto executable : systemReportExecutables) {
        std::vector<Dump> dumps;
        for (const auto& entry : entries) {
            // The types are checked before any get, which would throw on a mismatch; an entry
            // lacking one of the three fields is skipped on its own.
            if (!entry.is_object() || !entry.contains("exe") || !entry["exe"].is_string() ||
                !entry.contains("pid") || !entry["pid"].is_number_integer() ||
                !entry.contains("time") || !entry["time"].is_number()) {
                continue;
            }
            // Only the file name is compared, so the folder the executable ran from does not
            // matter.
            if (fs::path(entry["exe"].get<std::string>()).filename() != executable) {
                continue;
            }
            dumps.push_back({entry["time"].get<long long>(), entry["pid"].get<long long>()});
        }
        std::sort(dumps.begin(), dumps.end(),
                  [](const Dump& a, const Dump& b) { return a.time > b.time; });
        if (dumps.size() > systemReportLimit) {
            dumps.resize(systemReportLimit);
        }
        for (const auto& dump : dumps) {
            // Dump times are in microseconds and the tool takes seconds: 1700000000500000 becomes
            // @1700000000. Rounding down keeps the dump itself inside the range, and the lower
            // bound leaves out older dumps with the same process id.
            const auto info = SubprocessRunner::run(
                std::string(coredumpToolPath),
                {"--no-pager", "info", "--since=@" + std::to_string(dump.time / 1000000),
                 std::to_string(dump.pid)});
            if (!info || info->status != 0) {
                continue;
            }
            std::string_view text = info->output;
            // The cut counts bytes and can split a multi-byte character; lossyUTF8 below then
            // replaces the broken end.
            if (text.size() > systemReportMaxBytes) {
                text = text.substr(0, systemReportMaxBytes);
            }
            const auto stamp = timeStamp(std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::microseconds(dump.time))));
            // The process id keeps the names apart when two dumps of one executable fall in the
            // same second.
            reports.push_back(
                {std::string(executable) + "-" + stamp + "-" + std::to_string(dump.pid) + ".txt",
                 lossyUTF8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})});
        }
    }
    return reports;
}

std::optional<std::string> SupportBundle::gatherAppEvents(const fs::path& logsDirectory) {
    std::optional<std::string> joined;
    // The rotated file holds the older events, so it goes first and the joined text runs from old
    // to new. Either file may be absent; the result is empty only when neither can be read.
    for (const char* name : {"lumetra-events.1.log", "lumetra-events.log"}) {
        auto text = readStrictText(logsDirectory / name);
        if (!text) {
            continue;
        }
        // Without this the last event of the rotated file would run into the first event of the
        // current one.
        if (!text->ends_with('\n')) {
            *text += '\n';
        }
        joined = joined.value_or(std::string()) + *text;
    }
    return joined;
}

// Returns the paths written, relative to the bundle folder, in writing order. It stops at the
// first failure and leaves the files already written; exportResult removes them with the work
// folder.
std::expected<std::vector<std::string>, SupportBundle::Error> SupportBundle::build(
    const Inputs& inputs, const fs::path& bundleDirectory) {
    std::vector<std::string> written;
    if (auto made = makePrivateFolder(bundleDirectory); !made) {
        return std::unexpected(made.error());
    }
    auto write = [&](const std::string& relative,
                     std::string_view text) -> std::expected<void, Error> {
        if (auto result =
                writeFileAtomically(bundleDirectory / relative, text, {.ownerOnly = true});
            !result) {
            return std::unexpected(fileError(result.error()));
        }
        // Recorded only after the write succeeded, so the list names no file that failed.
        written.push_back(relative);
        return {};
    };
    // The text is cut first and redacted second, so the redactor works on the kept lines only.
    auto tailed = [&](std::string_view text) { return redacted(tail(text, tailLines), inputs); };

    if (auto result = write("diagnostics.txt", redacted(inputs.diagnosticsText, inputs)); !result) {
        return std::unexpected(result.error());
    }
    if (inputs.serverLog) {
        if (auto result = write("livekit-server-tail.log", tailed(*inputs.serverLog)); !result) {
            return std::unexpected(result.error());
        }
    }
    if (inputs.rotatedServerLog) {
        if (auto result = write("livekit-server-tail.1.log", tailed(*inputs.rotatedServerLog));
            !result) {
            return std::unexpected(result.error());
        }
    }
    if (inputs.appEvents) {
        std::string_view events = *inputs.appEvents;
        // Line feeds at the ends are trimmed because tail would count the empty pieces they make:
        // with a final one left in, a tail of 100 would hold 99 events.
        while (!events.empty() && (events.front() == '\n' || events.front() == '\r')) {
            events.remove_prefix(1);
        }
        while (!events.empty() && (events.back() == '\n' || events.back() == '\r')) {
            events.remove_suffix(1);
        }
        if (auto result = write("app-events-tail.log", tailed(events)); !result) {
            return std::unexpected(result.error());
        }
    }
    auto writeGroup = [&](std::vector<NamedText> items, const std::string& folder,
                          std::size_t limit, bool identifiers) -> std::expected<void, Error> {
        sortByNameDescending(items);
        // An empty group returns before its folder is made, so the bundle holds no folder for it.
        if (items.empty()) {
            return {};
        }
        if (auto made = makePrivateFolder(bundleDirectory / folder); !made) {
            return made;
        }
        // The limit counts positions in the sorted list, so an item skipped for its name still
        // uses up one place.
        for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
            const auto component = safeComponent(items[i].name);
            if (!component) {
                continue;
            }
            auto text = redacted(items[i].text, inputs);
            // Set for the system reports alone, which get a second pass for crash report
            // identifiers after the general redaction.
            if (identifiers) {
                text = SupportRedactor::redactCrashReportIdentifiers(text);
            }
            if (auto result = write(folder + "/" + *component, text); !result) {
                return result;
            }
        }
        return {};
    };
    if (auto result = writeGroup(inputs.crashLogs, "crash-logs", crashLogLimit, false); !result) {
        return std::unexpected(result.error());
    }
    if (auto result =
            writeGroup(inputs.systemReports, "system-reports", inputs.systemReports.size(), true);
        !result) {
        return std::unexpected(result.error());
    }
    if (auto result = writeGroup(inputs.snapshots, "snapshots", snapshotLimit, false); !result) {
        return std::unexpected(result.error());
    }
    return written;
}

std::expected<void, SupportBundle::Error> SupportBundle::zip(const fs::path& directory,
                                                             const fs::path& destination) {
    std::error_code ignored;
    // The zip tool adds to an archive that already exists, so a leftover file would carry its old
    // entries into the new one. A missing file is no error here.
    fs::remove(destination, ignored);
    SubprocessRunner::Options options;
    // Running in the parent folder and passing only the folder's name makes the entries start with
    // that name instead of the full path. The destination should be absolute, as the tool would
    // resolve a relative one against this working directory.
    options.workingDirectory = directory.parent_path().string();
    options.deadline = zipDeadline;
    const auto result = SubprocessRunner::run(
        std::string(zipToolPath),
        {"-q", "-r", "-X", destination.string(), directory.filename().string()}, options);
    if (!result) {
        return std::unexpected(Error::zipFailed(-1));
    }
    if (result->status != 0) {
        return std::unexpected(Error::zipFailed(result->status));
    }
    return {};
}

std::expected<fs::path, SupportBundle::Error> SupportBundle::exportResult(
    const std::string& diagnosticsText, const RedactionContext& redaction,
    const std::vector<std::string>& knownSecrets, const fs::path& logsDirectory,
    const fs::path& diagnosticsDirectory, const fs::path& temporaryDirectory,
    std::chrono::system_clock::time_point now) {
    // The sources are read before the work folder exists, so nothing needs clearing up if mkdtemp
    // fails below.
    auto gathered = gatherFiles(logsDirectory, diagnosticsDirectory, now);
    // A private work folder: every local user can read the temporary folder.
    std::string pattern = (temporaryDirectory / "Lumetra-Support-XXXXXX").string();
    // mkdtemp replaces the X characters in pattern itself, so the string holds the real folder
    // path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        const Error error = fileError({errno, "mkdtemp", temporaryDirectory});
        Log::diagnostics.error("Support bundle export failed: {}", error.description());
        return std::unexpected(error);
    }
    const fs::path work = pattern;
    const std::string bundleName = "Lumetra-Support-" + timeStamp(now);
    const fs::path bundle = work / bundleName;
    const fs::path destination = work / (bundleName + ".zip");

    Inputs inputs;
    inputs.diagnosticsText = diagnosticsText;
    inputs.serverLog = std::move(gathered.serverLog);
    inputs.rotatedServerLog = std::move(gathered.rotatedServerLog);
    inputs.crashLogs = std::move(gathered.crashLogs);
    inputs.systemReports = std::move(gathered.systemReports);
    inputs.snapshots = std::move(gathered.snapshots);
    inputs.appEvents = gatherAppEvents(logsDirectory);
    inputs.redaction = redaction;
    inputs.knownSecrets = knownSecrets;

    auto built = build(inputs, bundle);
    // A build error is carried over into zipped, which lets the one failure branch below clean up
    // and log for both steps.
    std::expected<void, Error> zipped =
        built ? zip(bundle, destination) : std::unexpected(built.error());
    std::error_code ignored;
    if (!zipped) {
        // Removes the whole work folder, including a partly written bundle or archive. The cleanup
        // result is ignored so that the first error is the one returned.
        fs::remove_all(work, ignored);
        Log::diagnostics.error("Support bundle export failed: {}", zipped.error().description());
        return std::unexpected(zipped.error());
    }
    // Only the unpacked copy goes. The archive stays in the work folder, which is left in place
    // for the caller because the returned path points into it.
    fs::remove_all(bundle, ignored);
    ::chmod(destination.c_str(), 0600);
    return destination;
}

}  // namespace lumetra
