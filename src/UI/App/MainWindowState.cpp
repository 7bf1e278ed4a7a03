/*
 * Keeps the main window's frame, maximized flag and panel width in the user defaults between runs.
 * What restore reads is fitted to the current screens and limits, while the save methods skip
 * empty or unchanged values.
 */
#include "UI/App/MainWindowState.h"

#include "Platform/Files/UserDefaults.h"
#include "UI/Kit/WindowPlacement.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumetra {

MainWindowState::Restore MainWindowState::restore(const UserDefaults& defaults,
                                                  const std::vector<Rect>& screens, Size minimum,
                                                  int panelMinimum, int panelMaximum) {
    Restore restore;
    if (const auto stored = defaults.json(frameKey)) {
        // A stored value that does not parse leaves the frame unset, which also forces maximized
        // below.
        if (const auto frame = WindowPlacement::fromJSON(*stored)) {
            restore.frame = WindowPlacement::clamped(*frame, screens, minimum);
        }
    }
    // Without a frame to come back to, the window fills the screen as at a first launch.
    restore.maximized = defaults.boolean(maximizedKey).value_or(true) || !restore.frame;
    if (const auto width = defaults.integer(panelWidthKey)) {
        // Clamped as 64-bit before narrowing, so a huge stored value cannot wrap: with limits 200
        // and 500, 900 gives 500.
        restore.panelWidth = int(std::clamp<std::int64_t>(*width, panelMinimum, panelMaximum));
    }
    return restore;
}

void MainWindowState::saveFrame(UserDefaults& defaults, const Rect& frame) {
    if (!frame.isEmpty()) {
        defaults.setJSON(frameKey, WindowPlacement::toJSON(frame));
    }
}

void MainWindowState::saveMaximized(UserDefaults& defaults, bool maximized) {
    // An absent value differs from both true and false, so the first save always writes.
    if (defaults.boolean(maximizedKey) != maximized) {
        defaults.setBoolean(maximizedKey, maximized);
    }
}

void MainWindowState::savePanelWidth(UserDefaults& defaults, int width) {
    if (defaults.integer(panelWidthKey) != width) {
        defaults.setInteger(panelWidthKey, width);
    }
}

}  // namespace lumetra
