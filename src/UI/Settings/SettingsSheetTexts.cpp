/*
 * Turns plain values and state records into the labels, colours and chip lists that the settings
 * sheet shows. The functions keep no state and change nothing outside themselves: a result follows
 * from the arguments and the theme's colours alone. A caller must therefore ask again after a
 * value changes. Where several conditions can hold at once, the order of the checks decides which
 * one shows.
 */
#include "UI/Settings/SettingsSheetTexts.h"

#include "UI/Kit/Theme.h"

#include <cmath>

namespace lumetra::SettingsSheetTexts {

// The "none" chip comes first, with an empty key and its label upper-cased whatever
// optionsUppercased says. Selection is an exact key match: with options "a" and "b" and "c"
// selected, no chip is lit, not even the first, because a selection exists. That is how a chosen
// device that is no longer listed appears.
std::vector<Chip> choiceChips(std::string noneLabel, const std::vector<NamedOption>& options,
                              const std::optional<std::string>& selected, bool optionsUppercased) {
    std::vector<Chip> chips;
    chips.reserve(options.size() + 1);
    chips.push_back({"", std::move(noneLabel), true, !selected.has_value()});
    for (const NamedOption& option : options) {
        chips.push_back({option.key, option.label, optionsUppercased,
                         selected.has_value() && *selected == option.key});
    }
    return chips;
}

std::string renderScaleLabel(RenderScaleController::Mode mode) {
    using Mode = RenderScaleController::Mode;
    switch (mode) {
        case Mode::automatic:
            return "Auto";
        case Mode::full:
            return "100";
        case Mode::threeQuarters:
            return "75";
        case Mode::half:
            return "50";
    }
    // Reached only by a value outside the enumeration; the switch has no default label.
    return {};
}

// The volume is not clamped: 0.8 gives 80, 0.004 gives 0 and 1.2 gives 120.
long volumePercent(double volume) {
    return std::lround(volume * 100);
}

std::string volumeTooltip(double volume) {
    return "Audio out volume: " + std::to_string(volumePercent(volume)) +
           "%. Applies live to both the speaker monitor and the recorded track.";
}

// The pid is read only for a running server and the state's text only for a failed one, so other
// kinds need not fill them.
std::string serverStateText(const ServerProcessManager::State& state) {
    using Kind = ServerProcessManager::State::Kind;
    switch (state.kind) {
        case Kind::notFound:
            return "janus not found";
        case Kind::running:
            return "Running (managed, pid " + std::to_string(state.pid) + ")";
        case Kind::failed:
            return "Failed: " + state.text;
        case Kind::idle:
            return "Not started";
        case Kind::external:
            return "External server detected on port 7880";
        case Kind::starting:
            return "Starting…";
        case Kind::stopped:
            return "Stopped";
    }
    return {};
}

Color serverStateColor(const ServerProcessManager::State& state) {
    using Kind = ServerProcessManager::State::Kind;
    switch (state.kind) {
        case Kind::notFound:
        case Kind::failed:
            return Theme::danger;
        case Kind::running:
        case Kind::external:
            return Theme::live;
        case Kind::starting:
            return Theme::warn;
        case Kind::idle:
        case Kind::stopped:
            // Idle and stopped share the faint colour returned below the switch.
            break;
    }
    return Theme::textFaint;
}

// A failure hides the other two flags, and "Copied" hides "Exported" when both are set. The reason
// is used only for a failure and reads "unknown" when missing.
std::optional<DiagnosticsStatus> diagnosticsStatus(bool showCopied, bool showExported,
                                                   bool showExportFailed,
                                                   const std::optional<std::string>& reason) {
    if (showExportFailed) {
        return DiagnosticsStatus{"Export failed: " + reason.value_or("unknown"), Theme::danger};
    }
    if (showCopied) {
        return DiagnosticsStatus{"Copied", Theme::live};
    }
    if (showExported) {
        return DiagnosticsStatus{"Exported", Theme::live};
    }
    return std::nullopt;
}

Color exposureDotColor(const TransportExposure& row) {
    if (!row.running) {
        return Theme::danger;
    }
    // LAN exposure warns only when it is not by design: a running row with lanExposed and byDesign
    // both true stays in the live colour. A row that is not running never gets this far.
    return row.lanExposed && !row.byDesign ? Theme::warn : Theme::live;
}

// Takes no token, so the result has the same length for a short, a long or an absent one.
std::string maskedToken() {
    return "••••••••••••••••";
}

UpdatesSection updatesSection(bool isConfigured, bool canCheck,
                              const std::optional<std::string>& pendingVersion,
                              const std::optional<std::string>& installWarning) {
    UpdatesSection section;
    if (!isConfigured) {
        section.faintLine = "Updates are disabled in this development build.";
        // Leaving here drops the install warning and any pending version, and keeps the section
        // without a button.
        return section;
    }
    if (installWarning) {
        section.dimLines.push_back(*installWarning);
    }
    if (pendingVersion) {
        section.dimLines.push_back("Update " + *pendingVersion +
                                   " available — install after the show");
        section.button = "Install…";
    } else {
        section.button = "Check for Updates…";
    }
    // canCheck governs both buttons, so "Install…" can be shown but disabled too.
    section.buttonEnabled = canCheck;
    section.faintLine = "Checks are automatic; installation always requires confirmation.";
    return section;
}

}  // namespace lumetra::SettingsSheetTexts
