#pragma once

#include <functional>

class QWidget;

namespace lumetra {

class DiagnosticsActions;
class MainQueue;

// The window layer's halves of the diagnostics actions and the support contact: the clipboard,
// the "Diagnostics copied" HUD, the failure alert, the file manager's reveal, the mail link
// through xdg-open and the no-mail alert. The alerts sit over the window `parent` answers
// (the main window; none: on their own). Main thread.
void installDiagnosticsWindowDefaults(DiagnosticsActions& actions, MainQueue& queue,
                                      std::function<QWidget*()> parent);

}  // namespace lumetra
