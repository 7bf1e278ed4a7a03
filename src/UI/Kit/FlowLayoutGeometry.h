#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>
#include <span>
#include <vector>

namespace lumetra {

// The walk of the wrapping layout: items left to right at their ideal sizes, a new line when the
// next would cross the right edge. An item wider than the line starts a new line too, so an
// over-wide first item sits one spacing below the top.
struct FlowLayoutGeometry {
    // The size for a proposed line width (none: unbounded, reported as infinity).
    static Size sizeThatFits(std::optional<double> width, std::span<const Size> items,
                             double spacing);
    // Each item's top-left corner within bounds of that width starting at (0, 0).
    static std::vector<Point> place(double width, std::span<const Size> items, double spacing);
};

}  // namespace lumetra
