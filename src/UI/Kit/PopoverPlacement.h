#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>

namespace lumetra {

// A popover under the control that opened it: a small arrow on top whose tip touches the middle
// of the control's bottom edge, the body under it, centred on the control and shifted to stay
// inside the screen's visible area. Or above it, the arrow on the body's bottom edge touching
// the middle of the control's top edge. Coordinates grow downward, as on screen.
struct PopoverPlacement {
    static constexpr double arrowHeight = 8;
    static constexpr double arrowHalfWidth = 9;
    static constexpr double cornerRadius = 10;

    struct Placed {
        Rect frame;     // the whole popover, arrow included
        double arrowX;  // the arrow's tip, from the frame's left edge
        friend bool operator==(const Placed&, const Placed&) = default;
    };

    // content: the body's size, without the arrow.
    static Placed below(const Rect& anchor, Size content, const std::optional<Rect>& visibleArea);
    static Placed above(const Rect& anchor, Size content, const std::optional<Rect>& visibleArea);
};

}  // namespace lumetra
