#pragma once

#include "UI/Kit/CapsuleLook.h"

#include <set>
#include <string>

namespace lumetra {

// The session picker's rules and texts: whether START SESSION may run, what a camera click does
// to the selection, and how the two buttons and the checkboxes look. Values only; any thread.
struct SessionPickerModel {
    static constexpr const char* title = "SESSION SETUP";
    static constexpr const char* outputLabel = "Program output";
    static constexpr const char* outputWarning = "Program output will not be recorded";
    static constexpr const char* noCameras = "No online cameras to record.";
    static constexpr const char* cancelText = "CANCEL";
    static constexpr const char* startText = "START SESSION";
    static constexpr int width = 260;

    // True with any camera ticked, listed or not, or with the output ticked.
    static bool canStart(const std::set<std::string>& selection, bool includeOutput) {
        return !selection.empty() || includeOutput;
    }
    // The selection with the identity removed when present, else added.
    static std::set<std::string> toggled(std::set<std::string> selection,
                                         const std::string& identity);

    static CapsuleLook cancelLook();
    static CapsuleLook startLook(bool canStart);
    // "checkmark.square.fill" in the brand blue when on, else "square" dimmed.
    static const char* checkboxSymbol(bool isOn) {
        return isOn ? "checkmark.square.fill" : "square";
    }
    static Color checkboxSymbolColor(bool isOn);
};

}  // namespace lumetra
