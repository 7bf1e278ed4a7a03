#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// One item of the preview's top bar as its layout sees it.
struct TopBarItemSizing {
    // Higher first; 100 and above are always placed.
    int priority = 0;
    // Packed from the left edge; the others from the right edge.
    bool leading = false;
    // The narrowest width the item may be squeezed to; none: never squeezed.
    std::optional<double> shrinksTo;
    // The width the item reports when offered a width (none: an unspecified offer, the ideal).
    std::function<double(std::optional<double> offer)> width;
};

// The widths and visibility the layout gives each item, in item order.
struct TopBarPlan {
    std::vector<double> widths;
    std::vector<bool> visible;
};

// One placed item: its left edge and width. Hidden items lie at hiddenX, 0 wide.
struct TopBarPlacement {
    double x = 0;
    double width = 0;
    bool visible = false;
};

// The top bar's layout: items shown in priority order while they fit, two squeezed and grown
// back into the room left, a leading group from the left edge and the rest from the right.
// Pure; keeps nothing between passes.
struct PreviewTopBarLayoutPlan {
    static constexpr double hiddenX = -20000;
    static constexpr int alwaysPlacedPriority = 100;

    static TopBarPlan plan(std::optional<double> width, std::span<const TopBarItemSizing> items,
                           double spacing);
    // The layout's width for a proposed width: as wide as its visible items and spacings, never
    // wider than a proposed width.
    static double fittedWidth(std::optional<double> proposal, const TopBarPlan& plan,
                              double spacing);
    // Places the plan in bounds [left, left + width).
    static std::vector<TopBarPlacement> place(double left, double width, const TopBarPlan& plan,
                                              std::span<const TopBarItemSizing> items,
                                              double spacing);
};

}  // namespace lumetra
