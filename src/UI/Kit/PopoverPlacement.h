#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>

namespace lumetra {

// Where a popover, pop-up or menu goes on the screen. A popover hangs under the control that
// opened it: a small arrow on top whose tip touches the middle of the control's bottom edge, the
// body under it, centred on the control. Or above it, the arrow on the body's bottom edge
// touching the middle of the control's top edge. Either way it is shifted to stay inside the
// screen's available area. Coordinates grow downward, as on screen.
struct PopoverPlacement {
    static constexpr double arrowHeight = 8;
    static constexpr double arrowHalfWidth = 9;
    static constexpr double cornerRadius = 10;

    enum class Side { below, above };

    struct Placed {
        Rect frame;     // the whole popover, arrow included
        double arrowX;  // the arrow's tip, from the frame's left edge
        Side side = Side::below;
        friend bool operator==(const Placed&, const Placed&) = default;
    };

    // content: the body's size, without the arrow.
    static Placed below(const Rect& anchor, Size content, const std::optional<Rect>& visibleArea);
    static Placed above(const Rect& anchor, Size content, const std::optional<Rect>& visibleArea);

    // The one rule every popover follows: on the preferred side when it fits there, else on the
    // other side when it fits there, else on the side with more room; then moved up or down as
    // far as it must to lie inside the area (its top edge kept when it is taller than the area).
    static Placed place(const Rect& anchor, Size content, const std::optional<Rect>& visibleArea,
                        Side preferred = Side::below);

    // A menu or pop-up list that opens with its top-left corner at `at` (the pointer, or a
    // control's corner): on an axis where it does not fit it opens the other way from `at` when
    // it fits there, and is then shifted inside the area. An anchor's height, when given, is
    // what the flip steps over (a list under a control goes above the control, not over it).
    static Rect menu(Point at, Size size, const std::optional<Rect>& visibleArea,
                     double anchorHeight = 0);
};

}  // namespace lumetra
