#pragma once

#include "Control/Transports/ControlTransportBox.h"
#include "MediaServer/ServerProcessManager.h"
#include "Platform/Image/Color.h"
#include "Render/RenderScaleController.h"

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// The settings sheet's Qt-free texts, colours and chip lists; the widgets only draw these.
namespace SettingsSheetTexts {

// One chip of a section: its label, whether it is upper-cased and whether it is selected.
struct Chip {
    std::string key;  // what a tap chooses; empty for the section's "none" chip
    std::string label;
    bool uppercased = true;
    bool selected = false;
    bool operator==(const Chip&) const = default;
};

inline constexpr const char* audioDeviceKey = "lumetra.audio.program.deviceUID";
inline constexpr const char* programVolumeKey = "lumetra.audio.program.volume";
inline constexpr double defaultProgramVolume = 0.8;

// "System default" then one chip per device (name, keyed by uid).
struct NamedOption {
    std::string key;
    std::string label;
};
std::vector<Chip> choiceChips(std::string noneLabel, const std::vector<NamedOption>& options,
                              const std::optional<std::string>& selected, bool optionsUppercased);

// RENDER SCALE's chips: "Auto", "100", "75", "50".
std::string renderScaleLabel(RenderScaleController::Mode mode);

// The volume as a whole percentage, halves away from zero (0.125 reads 13).
long volumePercent(double volume);
std::string volumeTooltip(double volume);

// LOCAL SERVER: the state's text and dot colour.
std::string serverStateText(const ServerProcessManager::State& state);
Color serverStateColor(const ServerProcessManager::State& state);

// DIAGNOSTICS: the one status text of the row, first match wins; none when nothing to say.
struct DiagnosticsStatus {
    std::string text;
    Color color;
};
std::optional<DiagnosticsStatus> diagnosticsStatus(bool showCopied, bool showExported,
                                                   bool showExportFailed,
                                                   const std::optional<std::string>& reason);

// CONTROL ACCESS: an exposure row's dot; a fixed run of bullets that tells nothing of the token.
Color exposureDotColor(const TransportExposure& row);
std::string maskedToken();

// UPDATES: the lines and button of the section.
struct UpdatesSection {
    std::vector<std::string> dimLines;  // the install-place warning and the pending version
    std::optional<std::string> button;  // "Install…" or "Check for Updates…"; none when disabled
    bool buttonEnabled = false;
    std::string faintLine;
};
UpdatesSection updatesSection(bool isConfigured, bool canCheck,
                              const std::optional<std::string>& pendingVersion,
                              const std::optional<std::string>& installWarning);

}  // namespace SettingsSheetTexts

}  // namespace lumetra
