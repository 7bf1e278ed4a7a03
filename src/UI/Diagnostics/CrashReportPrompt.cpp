/*
 * Decides whether the last session's crash or stall is offered for a report, and remembers the
 * answer. windowAppeared() supplies the window's callbacks and starts evaluate(), which ends in no
 * offer, a later retry or a pending record. Listeners learn of that record through
 * pendingReportChanged, and the three answers all go through acknowledge(), which stores its name
 * and clears it. Delayed work holds the prompt weakly, so it has to be owned by a shared_ptr.
 */
#include "UI/Diagnostics/CrashReportPrompt.h"

#include "Platform/Files/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"

namespace lumetra {

using Kind = CrashCapture::PreviousSessionOutcome::Kind;

std::shared_ptr<CrashReportPrompt> CrashReportPrompt::make(
    CrashCapture::PreviousSessionOutcome outcome, UserDefaults& defaults, MainQueue& queue,
    Actions actions) {
    // The constructor is private, where std::make_shared cannot reach it, hence the plain new.
    return std::shared_ptr<CrashReportPrompt>(
        new CrashReportPrompt(std::move(outcome), defaults, queue, std::move(actions)));
}

CrashReportPrompt::CrashReportPrompt(CrashCapture::PreviousSessionOutcome outcome,
                                     UserDefaults& defaults, MainQueue& queue, Actions actions)
    : outcome_(std::move(outcome)),
      defaults_(defaults),
      queue_(queue),
      actions_(std::move(actions)) {}

void CrashReportPrompt::setPending(std::optional<std::string> report) {
    if (report == pendingReport_) {
        return;
    }
    // Assigned before the signal, so a listener that reads pendingReport() sees the new value.
    pendingReport_ = std::move(report);
    pendingReportChanged.emit();
}

void CrashReportPrompt::evaluate() {
    if (pendingReport_) {
        return;
    }
    const auto acknowledged = defaults_.string(acknowledgedKey);
    const bool disabled = defaults_.boolean(disabledKey).value_or(false);
    const bool live = actions_.isShowLive && actions_.isShowLive();
    if ((outcome_.kind != Kind::crashed && outcome_.kind != Kind::stalled) || disabled) {
        return;
    }
    // One answered record is remembered: with "a" stored, "a" stays quiet and "b" is offered.
    if (acknowledged == outcome_.report) {
        return;
    }
    if (live) {
        // The retry repeats the whole check, so an opt-out made meanwhile counts and a show still
        // live postpones again.
        std::function<void()> again = [weak = weak_from_this()] {
            if (const auto prompt = weak.lock()) {
                prompt->evaluate();
            }
        };
        if (actions_.schedule) {
            actions_.schedule(std::move(again));
        } else {
            queue_.postAfter(lookAgainSeconds, std::move(again));
        }
        return;
    }
    setPending(outcome_.report);
}

std::optional<std::string> CrashReportPrompt::acknowledge() {
    if (!pendingReport_) {
        return std::nullopt;
    }
    auto report = *pendingReport_;
    defaults_.setString(acknowledgedKey, report);
    setPending(std::nullopt);
    return report;
}

void CrashReportPrompt::windowAppeared(IsShowLive isShowLive, ExportBundle exportBundle) {
    // Taken on every appearance, so a waiting retry asks the latest probe.
    actions_.isShowLive = std::move(isShowLive);
    actions_.exportBundle = std::move(exportBundle);
    if (!started_) {
        started_ = true;
        evaluate();
    }
}

void CrashReportPrompt::sendReport() {
    // Answered before the export starts, so a second press finds nothing pending.
    const auto report = acknowledge();
    if (!report) {
        return;
    }
    // The export may finish after this method returns, so the callback carries its own copy of the
    // name.
    auto open = [weak = weak_from_this(), report = *report] {
        if (const auto prompt = weak.lock(); prompt && prompt->actions_.openContact) {
            prompt->actions_.openContact(report);
        }
    };
    if (actions_.exportBundle) {
        actions_.exportBundle(std::move(open));
    } else {
        open();
    }
}

void CrashReportPrompt::notNow() {
    acknowledge();
}

void CrashReportPrompt::dontAskAgain() {
    defaults_.setBoolean(disabledKey, true);
    acknowledge();
}

std::string CrashReportPrompt::title() const {
    return outcome_.kind == Kind::stalled ? "LUMETRA stopped responding for a while last time"
                                          : "LUMETRA quit unexpectedly last time";
}

std::string CrashReportPrompt::message(const std::string& supportAddress) {
    return "Nothing is sent automatically. Send Report creates a redacted support bundle and "
           "opens an email to " +
           supportAddress + ".";
}

}  // namespace lumetra
