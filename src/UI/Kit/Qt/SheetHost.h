#pragma once

class QWidget;

namespace lumetra {

// The window a sheet takes its height from: the window under an open modal dialog, else the
// visible main window, else the active window; and that height by SheetSizing. Main thread.
struct SheetHost {
    static QWidget* window();
    // The height of a sheet that would like preferred and needs at least min.
    static double currentHeight(double preferred, double min);
};

}  // namespace lumetra
