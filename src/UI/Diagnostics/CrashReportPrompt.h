#pragma once

#include "Diagnostics/CrashCapture.h"
#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class MainQueue;
class UserDefaults;

// After a session that crashed or stalled, offers once per crash record to send a report; waits
// while a show is live so the offer never covers it. Nothing leaves the machine unless the
// operator presses "Send Report". Main thread.
class CrashReportPrompt : public std::enable_shared_from_this<CrashReportPrompt> {
public:
    static constexpr const char* disabledKey = "lumetra.crashPrompt.disabled";
    static constexpr const char* acknowledgedKey = "lumetra.crashPrompt.acknowledgedReport";
    // How long a live show holds the offer back before it looks again.
    static constexpr double lookAgainSeconds = 5.0;

    using IsShowLive = std::function<bool()>;
    // Runs the work item on the main thread later.
    using Schedule = std::function<void(std::function<void()>)>;
    // Builds the support bundle; calls its argument on the main thread when done.
    using ExportBundle = std::function<void(std::function<void()> done)>;
    // Opens the support mail naming the record.
    using OpenContact = std::function<void(const std::string& reportFileName)>;

    struct Actions {
        IsShowLive isShowLive;      // never live when empty
        Schedule schedule;          // the main queue, lookAgainSeconds from now, when empty
        ExportBundle exportBundle;  // nothing to build when empty
        OpenContact openContact;    // nothing to open when empty
    };

    static std::shared_ptr<CrashReportPrompt> make(CrashCapture::PreviousSessionOutcome outcome,
                                                   UserDefaults& defaults, MainQueue& queue,
                                                   Actions actions = {});

    // The crash record on offer; set while the alert is up.
    const std::optional<std::string>& pendingReport() const { return pendingReport_; }
    Signal<> pendingReportChanged;

    const CrashCapture::PreviousSessionOutcome& outcome() const { return outcome_; }

    // Offers now, later (show live) or never.
    void evaluate();
    // Stores the pending record as answered and clears it; its name, or nothing when none was.
    std::optional<std::string> acknowledge();

    // The main window came on screen: takes the window's probe and export, and evaluates on the
    // first appearance only.
    void windowAppeared(IsShowLive isShowLive, ExportBundle exportBundle);

    // The alert's three buttons.
    void sendReport();
    void notNow();
    void dontAskAgain();

    std::string title() const;
    static std::string message(const std::string& supportAddress);

private:
    CrashReportPrompt(CrashCapture::PreviousSessionOutcome outcome, UserDefaults& defaults,
                      MainQueue& queue, Actions actions);
    void setPending(std::optional<std::string> report);

    CrashCapture::PreviousSessionOutcome outcome_;
    UserDefaults& defaults_;
    MainQueue& queue_;
    Actions actions_;
    std::optional<std::string> pendingReport_;
    bool started_ = false;
};

}  // namespace lumetra
