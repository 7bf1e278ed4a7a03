#pragma once

#include <QString>

class QWidget;

namespace lumetra {

class MainQueue;

// A short floating confirmation ("Diagnostics copied"): one line of 14 px medium white text on
// black at 80 % with rounded corners, near the bottom centre of the active window's screen, for
// a number of seconds. A frameless tool window that takes neither focus nor the mouse; on X11 it
// bypasses the window manager, so it shows on every workspace and stays out of the window cycle
// (on Wayland the compositor places it). A newer message replaces the older at once, and the
// older one's hide task can no longer hide anything. Main thread.
class TransientHUD {
public:
    static void show(const QString& message, double duration);
    // The hide task runs on this queue (tests pass a manual one).
    static void show(const QString& message, double duration, MainQueue& queue);

    // The panel on screen, none when nothing shows.
    static QWidget* panel();
};

}  // namespace lumetra
