#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The items of the Help menu, in order, as plain data the menu is drawn from.
struct HelpMenuItem {
    enum class Action {
        separator,
        // HelpDocs::open with the path.
        openGuide,
        copyDiagnostics,
        exportSupportBundle,
        contactSupport,
        // Checks for updates, or installs the pending one.
        updates,
        showOnboarding,
    };
    Action action = Action::separator;
    std::string title;
    // A key sequence as QKeySequence reads it ("Ctrl+?"); empty for none.
    std::string shortcut;
    std::string path;
};

const std::vector<HelpMenuItem>& helpMenuItems();

// "Install Update 1.4.0…" while an update is pending, else "Check for Updates…".
std::string updateItemTitle(const std::optional<std::string>& pendingVersion);

}  // namespace lumetra
