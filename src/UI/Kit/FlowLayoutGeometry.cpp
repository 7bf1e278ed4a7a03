/*
 * Wraps items into lines with one shared walk: sizeThatFits() runs it for the height alone and
 * place() records the corners it reports, so both break lines at the same items.
 */
#include "UI/Kit/FlowLayoutGeometry.h"

#include <algorithm>
#include <limits>

namespace lumetra {

namespace {

// Walks the items, calling placed(index, x, y) for each; returns the height of the whole.
template <typename Placed>
double walk(double lineWidth, std::span<const Size> items, double spacing, Placed&& placed) {
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // An exact fit stays on the line: at width 100 and spacing 10, items 40 and 50 wide end at
        // 50 + 50 = 100, and a third then starts a new line at x 0.
        if (lineWidth < x + item.width) {
            y += lineHeight + spacing;
            lineHeight = 0;
            x = 0;
        }
        placed(i, x, y);
        lineHeight = std::max(lineHeight, item.height);
        x += item.width + spacing;
    }
    // y is the top of the last line, so its height is still to be added; no items give 0.
    return y + lineHeight;
}

}  // namespace

Size FlowLayoutGeometry::sizeThatFits(std::optional<double> width, std::span<const Size> items,
                                      double spacing) {
    const double lineWidth = width.value_or(std::numeric_limits<double>::infinity());
    const double height = walk(lineWidth, items, spacing, [](std::size_t, double, double) {});
    return {lineWidth, height};
}

std::vector<Point> FlowLayoutGeometry::place(double width, std::span<const Size> items,
                                             double spacing) {
    std::vector<Point> points(items.size());
    walk(width, items, spacing, [&](std::size_t i, double x, double y) { points[i] = {x, y}; });
    return points;
}

}  // namespace lumetra
