#pragma once

#include "Platform/Image/Geometry.h"
#include "UI/Output/OutputTopology.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// One screen as the stage display coordinator sees it. Geometry in desktop points, origin
// top-left, y down.
struct OutputScreen {
    // None: a screen without an identifier, left out of every display list.
    std::optional<DisplayID> id;
    std::optional<std::string> name;
    // The screen minus panels and docks.
    Rect availableGeometry;
    friend bool operator==(const OutputScreen&, const OutputScreen&) = default;
};

// The system's screens. Main thread.
class OutputStageScreens {
public:
    virtual ~OutputStageScreens() = default;
    // In the system's order, the primary first.
    virtual std::vector<OutputScreen> screens() const = 0;
    // The screen of the focused window; none when no window has the focus.
    virtual std::optional<OutputScreen> focusedScreen() const = 0;
};

// The output window as the coordinator drives it. Main thread.
class OutputStageWindow {
public:
    virtual ~OutputStageWindow() = default;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFullscreen() const = 0;
    // The screen the window is on; none when it has none.
    virtual std::optional<OutputScreen> screen() const = 0;
    // Moves and sizes the windowed window at once.
    virtual void setFrame(const Rect& frame) = 0;
    // Into full screen when windowed, out of it in full screen. The change is reported later.
    virtual void toggleFullscreen() = 0;
};

}  // namespace lumetra
