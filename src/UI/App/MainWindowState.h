#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>
#include <vector>

namespace lumetra {

class UserDefaults;

// What the main window keeps of itself between runs: its windowed frame, whether it was
// maximised, and the control panel's width at the divider. Main thread.
class MainWindowState {
public:
    static constexpr const char* frameKey = "lumetra.mainWindow.frame";
    static constexpr const char* maximizedKey = "lumetra.mainWindow.maximized";
    static constexpr const char* panelWidthKey = "lumetra.mainWindow.panelWidth";

    // How the window comes back: a first launch (nothing saved) fills the screen.
    struct Restore {
        // The windowed frame; none: the window's own default.
        std::optional<Rect> frame;
        bool maximized = true;
        // None: the panel's ideal width.
        std::optional<int> panelWidth;
        friend bool operator==(const Restore&, const Restore&) = default;
    };

    // screens: the available areas of the screens that exist now.
    static Restore restore(const UserDefaults& defaults, const std::vector<Rect>& screens,
                           Size minimum, int panelMinimum, int panelMaximum);

    // The frame while windowed; a maximised window keeps the frame it had before.
    static void saveFrame(UserDefaults& defaults, const Rect& frame);
    static void saveMaximized(UserDefaults& defaults, bool maximized);
    static void savePanelWidth(UserDefaults& defaults, int width);
};

}  // namespace lumetra
