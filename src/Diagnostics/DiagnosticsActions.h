#pragma once

#include "Diagnostics/SupportRedactor.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/Signal.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class DevDiagnosticsDump;
class MainQueue;
class SerialQueue;

// The two diagnostics commands: "Copy Diagnostics" (the report on the clipboard and a dated copy
// on disk) and "Export Support Bundle…" (the redacted zip, shown in the file manager). The Help
// menu, the settings sheet and the crash prompt call it; views observe the four published
// states. Knows nothing of the application's objects: the report comes from an installed
// provider. Main thread; the bundle is built on the object's own serial queue.
class DiagnosticsActions : public ObservableObject,
                           public std::enable_shared_from_this<DiagnosticsActions> {
public:
    // What one capture of the diagnostics report gives the actions: the rendered, masked text
    // with the redaction context and the known secrets of the same snapshot.
    struct Report {
        std::string text;
        RedactionContext redaction;
        std::vector<std::string> knownSecrets;
    };
    using Provider = std::function<Report()>;
    using Done = std::function<void()>;
    // The written zip, or the failure's text.
    using ExportResult = std::expected<std::filesystem::path, std::string>;
    // Main thread in, `done` on the main thread out.
    using Exporter = std::function<void(Report report, std::function<void(ExportResult)> done)>;
    // Refreshes the facts that are slow to read, off the main thread; `done` on the main thread.
    using RefreshSlowFacts = std::function<void(Done done)>;

    static constexpr double flashSeconds = 2.0;

    static DiagnosticsActions& shared();
    static std::shared_ptr<DiagnosticsActions> sharedPointer();
    static std::shared_ptr<DiagnosticsActions> make(MainQueue& queue);
    ~DiagnosticsActions() override;

    bool showCopied() const { return showCopied_; }
    bool showExported() const { return showExported_; }
    bool showExportFailed() const { return showExportFailed_; }
    const std::optional<std::string>& exportFailureReason() const { return exportFailureReason_; }
    // The zip the last successful export wrote this run.
    const std::optional<std::filesystem::path>& latestBundle() const { return latestBundle_; }

    // Replaceable (tests; the window layer installs the clipboard, the HUD and the alert).
    Exporter exporter;
    Done copyAnnouncer;
    std::function<void(const std::string& reason)> failureAnnouncer;
    std::function<void(const std::string& text)> copyWriter;
    RefreshSlowFacts refreshSlowFacts;
    // Shows the written zip to the operator (the default exporter calls it on success).
    std::function<void(const std::filesystem::path& zip)> reveal;
    // Where the default exporter makes its work folders; the system's temporary folder when
    // empty.
    std::filesystem::path bundleTemporaryDirectory;

    // Replaces any earlier provider.
    void setProvider(Provider provider);
    bool hasProvider() const { return static_cast<bool>(provider_); }

    // False, and nothing starts, without a provider. announce: the operator sees "Diagnostics
    // copied" (the settings sheet shows its own feedback instead).
    bool copyDiagnostics(bool announce);
    // False, and nothing starts, without a provider. `finished` runs on the main thread when the
    // export has published its outcome.
    bool exportSupportBundle(bool announceFailure, Done finished = {});

    // Starts the developer dump once, when the environment has LUMETRA_DEV_DIAGNOSTICS_DUMP
    // exactly "1"; it writes into directory's "Diagnostics" folder (the data folder when empty).
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    void startDevDumpIfEnabled(const Environment& environment = {},
                               std::filesystem::path directory = {});
    // The developer dump while one runs (the termination path writes it a last time).
    const std::shared_ptr<DevDiagnosticsDump>& devDump() const { return devDump_; }

    // Keeps a dated copy of the report in the diagnostics folder, off the main thread (the
    // default copy writer's disk half).
    void persistCopy(std::string text);

    // Waits until the work queued so far (bundles, copies) has finished. Tests.
    void drainWork();

private:
    // No queue: the one shared when each task is posted.
    explicit DiagnosticsActions(MainQueue* queue);
    MainQueue& queue() const;
    void flash(bool copied);
    void defaultExport(Report report, std::function<void(ExportResult)> done);
    void refreshThen(Done then);

    MainQueue* queue_;
    std::unique_ptr<SerialQueue> work_;
    Provider provider_;
    bool showCopied_ = false;
    bool showExported_ = false;
    bool showExportFailed_ = false;
    std::optional<std::string> exportFailureReason_;
    std::optional<std::filesystem::path> latestBundle_;
    TimerHandle resetTimer_;
    std::shared_ptr<DevDiagnosticsDump> devDump_;
};

}  // namespace lumetra
