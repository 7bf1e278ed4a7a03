/*
 * Runs the copy and export commands as chains of callbacks: a post to the main queue, an optional
 * refresh of slow facts, the provider's report, then the copy writer or the exporter, and last the
 * published flags. Disk work goes to a serial queue the object owns, and an export's result
 * returns by a post to the main queue. The steps hold weak pointers and test them after a hop, so
 * a chain does not prolong the object's life. Published state changes only after publishChange has
 * been called, an order new code should keep.
 */
#include "Diagnostics/DiagnosticsActions.h"

#include "Diagnostics/DevDiagnosticsDump.h"
#include "Diagnostics/DiagnosticsPersistence.h"
#include "Diagnostics/SupportBundle.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/FileSystem.h"
#include "Platform/Files/XDGPaths.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/ISO8601.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// A path for the log, the home folder written as "~".
std::string pathForLog(const fs::path& path) {
    const std::string text = path.string();
    const std::string homeFolder = XDGPaths::home().string();
    // The slash keeps a sibling folder from matching: with home "/home/user", "/home/user/a.zip"
    // becomes "~/a.zip" but "/home/user2/a.zip" stays whole.
    if (!homeFolder.empty() && homeFolder != "/" &&
        (text == homeFolder || text.starts_with(homeFolder + "/"))) {
        return "~" + text.substr(homeFolder.size());
    }
    return text;
}

}  // namespace

DiagnosticsActions& DiagnosticsActions::shared() {
    return *sharedPointer();
}

std::shared_ptr<DiagnosticsActions> DiagnosticsActions::sharedPointer() {
    // Lives for the whole process.
    // On whatever main queue is shared when it posts: it may be made before the Qt queue is in.
    static const std::shared_ptr<DiagnosticsActions> instance(new DiagnosticsActions(nullptr));
    return instance;
}

std::shared_ptr<DiagnosticsActions> DiagnosticsActions::make(MainQueue& queue) {
    return std::shared_ptr<DiagnosticsActions>(new DiagnosticsActions(&queue));
}

DiagnosticsActions::DiagnosticsActions(MainQueue* queue)
    : queue_(queue), work_(std::make_unique<SerialQueue>("diagnostics.work")) {
    // A plain this is enough while the callable stays a member. A copy kept elsewhere must not be
    // called once the object is gone.
    exporter = [this](Report report, std::function<void(ExportResult)> done) {
        defaultExport(std::move(report), std::move(done));
    };
    copyWriter = [this](const std::string& text) { persistCopy(text); };
}

// Weak pointers have already expired when the remaining tasks run here, so a queued bundle is
// still written but no longer revealed.
DiagnosticsActions::~DiagnosticsActions() {
    // Runs what is queued, then joins.
    work_.reset();
}

MainQueue& DiagnosticsActions::queue() const {
    return queue_ != nullptr ? *queue_ : MainQueue::shared();
}

void DiagnosticsActions::setProvider(Provider provider) {
    provider_ = std::move(provider);
}

// May call then at once, before returning, or later when a refresher is installed; callers must
// cope with both.
void DiagnosticsActions::refreshThen(Done then) {
    if (refreshSlowFacts) {
        refreshSlowFacts(std::move(then));
    } else {
        then();
    }
}

bool DiagnosticsActions::copyDiagnostics(bool announce) {
    if (!provider_) {
        return false;
    }
    queue().post(weak_from_this(), [announce](DiagnosticsActions& self) {
        // Read again when the task runs, so a provider replaced since the call is the one used,
        // and a removed one ends the copy.
        Provider provider = self.provider_;
        if (!provider) {
            return;
        }
        self.refreshThen([weak = self.weak_from_this(), provider, announce] {
            const auto strong = weak.lock();
            if (!strong) {
                return;
            }
            const Report report = provider();
            if (strong->copyWriter) {
                strong->copyWriter(report.text);
            }
            strong->flash(true);
            if (announce && strong->copyAnnouncer) {
                strong->copyAnnouncer();
            }
        });
    });
    return true;
}

bool DiagnosticsActions::exportSupportBundle(bool announceFailure, Done finished) {
    if (!provider_) {
        return false;
    }
    // Unlike the copy, an export keeps the provider that was set at the time of the call.
    Provider provider = provider_;
    queue().post([weak = weak_from_this(), provider = std::move(provider), announceFailure,
                  finished = std::move(finished)] {
        const auto strong = weak.lock();
        if (!strong) {
            return;
        }
        strong->refreshThen([weak, provider, announceFailure, finished] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            Report report = provider();
            // The previous failure is cleared before a new attempt, and observers are told only if
            // there was one to clear.
            if (self->showExportFailed_ || self->exportFailureReason_) {
                self->publishChange();
            }
            self->showExportFailed_ = false;
            self->exportFailureReason_.reset();
            if (!self->exporter) {
                if (finished) {
                    finished();
                }
                return;
            }
            self->exporter(std::move(report), [weak, announceFailure,
                                               finished](ExportResult result) {
                if (const auto self = weak.lock()) {
                    if (result) {
                        self->latestBundle_ = *result;
                        self->flash(false);
                    } else {
                        Log::diagnostics.error("Export Support Bundle failed: {}", result.error());
                        self->publishChange();
                        self->exportFailureReason_ = result.error();
                        self->showExportFailed_ = true;
                        if (announceFailure && self->failureAnnouncer) {
                            self->failureAnnouncer(result.error());
                        }
                    }
                }
                // Outside the test of the object, so the caller hears back even if the object went
                // away during the export.
                if (finished) {
                    finished();
                }
            });
        });
    });
    return true;
}

void DiagnosticsActions::flash(bool copied) {
    publishChange();
    (copied ? showCopied_ : showExported_) = true;
    // One timer clears both flags, whichever of them was set.
    resetTimer_ = queue().scheduleOnce(flashSeconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            if (self->showCopied_ || self->showExported_) {
                self->publishChange();
            }
            self->showCopied_ = false;
            self->showExported_ = false;
        }
    });
}

void DiagnosticsActions::defaultExport(Report report, std::function<void(ExportResult)> done) {
    // What the worker needs is copied in here, so it does not touch members that belong to the
    // main thread. The main queue is held by reference and must outlive the task.
    work_->async([weak = weak_from_this(), &queue = queue(), report = std::move(report),
                  temporary = bundleTemporaryDirectory, done = std::move(done)] {
        std::error_code ignored;
        auto result = SupportBundle::exportResult(
            report.text, report.redaction, report.knownSecrets, AppStorage::directory("Logs"),
            AppStorage::directory("Diagnostics"),
            temporary.empty() ? fs::temp_directory_path(ignored) : temporary, systemNow());
        ExportResult outcome = result ? ExportResult(*result)
                                      : ExportResult(std::unexpect, result.error().description());
        // Back to the main thread, where reveal comes before done; done is called on success and
        // failure alike.
        queue.post([weak, outcome = std::move(outcome), done] {
            if (outcome) {
                if (const auto self = weak.lock(); self && self->reveal) {
                    self->reveal(*outcome);
                }
                Log::diagnostics.info("Support bundle written to {}", pathForLog(*outcome));
            }
            done(outcome);
        });
    });
}

void DiagnosticsActions::startDevDumpIfEnabled(const Environment& environment, fs::path directory) {
    // Only a dump that was made blocks another call. After a call that found the variable unset or
    // different, a later one may still start it.
    if (devDump_) {
        return;
    }
    // The process environment is read only when no lookup function was passed. An unset variable
    // compares unequal to "1", as does a value such as "true".
    const auto value = environment ? environment(DevDiagnosticsDump::environmentVariable)
                                   : []() -> std::optional<std::string> {
        const char* set = std::getenv(DevDiagnosticsDump::environmentVariable);
        return set ? std::optional<std::string>(set) : std::nullopt;
    }();
    if (value != "1") {
        return;
    }
    // This object owns the dump, so a strong pointer here would make a cycle and neither would be
    // freed. The early exits answer with no text because the dump arms its next timer only after
    // an answer.
    auto textProvider =
        [weak = weak_from_this()](std::function<void(std::optional<std::string>)> answer) {
            const auto self = weak.lock();
            if (!self || !self->provider_) {
                answer(std::nullopt);
                return;
            }
            self->refreshThen([weak, answer] {
                const auto self = weak.lock();
                if (!self || !self->provider_) {
                    answer(std::nullopt);
                    return;
                }
                answer(self->provider_().text);
            });
        };
    // Has to return the text at once, so it skips the refresh and takes the slow facts as they
    // were last read.
    auto quitTextProvider = [weak = weak_from_this()]() -> std::optional<std::string> {
        const auto self = weak.lock();
        if (!self || !self->provider_) {
            return std::nullopt;
        }
        return self->provider_().text;
    };
    // The periodic writes share the queue with bundles and copies, so a long export delays them.
    devDump_ = DevDiagnosticsDump::make(
        std::move(textProvider), std::move(quitTextProvider),
        directory.empty() ? AppStorage::lumetraDirectory() : std::move(directory), queue(), *work_);
    devDump_->start();
}

void DiagnosticsActions::persistCopy(std::string text) {
    // Captures the text alone, not the object. The time is taken when the task runs, so a copy
    // queued behind a bundle gets the later time.
    work_->async([text = std::move(text)] {
        DiagnosticsPersistence::persist(text, AppStorage::directory("Diagnostics"), systemNow());
    });
}

void DiagnosticsActions::drainWork() {
    // Covers the worker's part only: a bundle's result has been posted to the main queue by then
    // but may not have been handled yet.
    work_->drain();
}

}  // namespace lumetra
