/*
 * Keeps the Help menu as one constant table and words the title of its update entry. The table is
 * built on the first call and shared by reference afterwards. Its update entry therefore keeps the
 * title for no pending version; the text for a pending one takes a separate updateItemTitle call.
 */
#include "UI/Help/HelpMenuItems.h"

namespace lumetra {

const std::vector<HelpMenuItem>& helpMenuItems() {
    using A = HelpMenuItem::Action;
    // An entry written {} is a separator, as that is the default action.
    static const std::vector<HelpMenuItem> items{
        {A::openGuide, "Install Guide", "Ctrl+?", "Help/InstallGuide.md"},
        {A::openGuide, "Network & Pairing Troubleshooting", "", "Help/Troubleshooting.md"},
        {A::openGuide, "Show-Night Runbook", "", "Help/ShowNightRunbook.md"},
        {A::openGuide, "FAQ", "", "Help/FAQ.md"},
        {A::openGuide, "Looks Guide", "", "Help/Looks.md"},
        {},
        {A::openGuide, "Integrator Docs: API", "", "API.md"},
        {A::openGuide, "Integrator Docs: Control Contract", "", "ControlContract.md"},
        {},
        {A::copyDiagnostics, "Copy Diagnostics", "", ""},
        {A::exportSupportBundle, "Export Support Bundle…", "", ""},
        {A::contactSupport, "Contact Support…", "", ""},
        {},
        {A::updates, updateItemTitle(std::nullopt), "", ""},
        {},
        {A::showOnboarding, "Show Onboarding…", "", ""},
        {A::openGuide, "Third-Party Notices", "", "THIRD_PARTY_NOTICES.md"},
    };
    return items;
}

std::string updateItemTitle(const std::optional<std::string>& pendingVersion) {
    return pendingVersion ? "Install Update " + *pendingVersion + "…" : "Check for Updates…";
}

}  // namespace lumetra
