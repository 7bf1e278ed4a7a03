/*
 * Decides which top bar items fit a width, how wide each is and where it stands. A plan first
 * seats items at their minimum widths by falling priority, then hands leftover width back in the
 * same order. Its result is then summed into a total width or turned into positions. Plan and
 * items are paired by index, so both must come from the same list, with the same spacing.
 */
#include "UI/Preview/PreviewTopBarLayoutPlan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumetra {

TopBarPlan PreviewTopBarLayoutPlan::plan(std::optional<double> width,
                                         std::span<const TopBarItemSizing> items, double spacing) {
    const std::size_t count = items.size();
    std::vector<double> ideal(count);
    std::vector<double> minimum(count);
    for (std::size_t i = 0; i < count; ++i) {
        ideal[i] = items[i].width(std::nullopt);
        minimum[i] = ideal[i];
        if (items[i].shrinksTo) {
            // The outer min keeps the minimum from passing the ideal: an ideal of 50 with a limit
            // of 96 stays 50.
            minimum[i] = std::min(ideal[i], std::max(*items[i].shrinksTo, items[i].width(0.0)));
        }
    }
    TopBarPlan result;
    if (!width || !std::isfinite(*width)) {
        result.widths = std::move(ideal);
        result.visible.assign(count, true);
        return result;
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so items of equal priority keep their bar order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return items[a].priority > items[b].priority;
    });
    result.widths.assign(count, 0);
    result.visible.assign(count, false);
    double used = 0;
    int placed = 0;
    for (std::size_t i : order) {
        const double candidate = used + (placed > 0 ? spacing : 0) + minimum[i];
        // An item that does not fit is skipped without ending the loop, so a narrower one of lower
        // priority may still be placed. Items at alwaysPlacedPriority or above go in regardless,
        // so used can exceed the width.
        if (candidate <= *width || items[i].priority >= alwaysPlacedPriority) {
            result.visible[i] = true;
            result.widths[i] = minimum[i];
            ++placed;
            used = candidate;
        }
    }
    for (std::size_t i : order) {
        if (!result.visible[i] || result.widths[i] >= ideal[i]) {
            continue;
        }
        const double current = result.widths[i];
        const double extra = ideal[i] - current;
        // Negative when forced items overflow; nothing grows then. With width 200, spacing 10, a
        // fixed 80 and an item of 60 to 120, used is 150 and room 50, so the item is offered 110.
        const double room = *width - used;
        const double target = room >= 0 ? current + std::min(room, extra) : current;
        // An item may measure less than offered; what it leaves goes to the next one.
        const double grown = std::min(std::max(items[i].width(target), current), target);
        used += grown - current;
        result.widths[i] = grown;
    }
    return result;
}

double PreviewTopBarLayoutPlan::fittedWidth(std::optional<double> proposal, const TopBarPlan& plan,
                                            double spacing) {
    double sum = 0;
    int visible = 0;
    for (std::size_t i = 0; i < plan.widths.size(); ++i) {
        sum += plan.widths[i];
        visible += plan.visible[i] ? 1 : 0;
    }
    if (visible > 0) {
        sum += spacing * (visible - 1);
    }
    if (proposal && std::isfinite(*proposal)) {
        return std::min(std::max(sum, 0.0), *proposal);
    }
    return sum;
}

std::vector<TopBarPlacement> PreviewTopBarLayoutPlan::place(double left, double width,
                                                            const TopBarPlan& plan,
                                                            std::span<const TopBarItemSizing> items,
                                                            double spacing) {
    std::vector<TopBarPlacement> placements(items.size(), TopBarPlacement{hiddenX, 0, false});
    double x = left;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (plan.visible[i] && items[i].leading) {
            placements[i] = {x, plan.widths[i], true};
            x += plan.widths[i] + spacing;
        }
    }
    x = left + width;
    // Walks backwards from the right edge, so the last trailing item ends there and list order
    // still reads left to right.
    for (std::size_t i = items.size(); i-- > 0;) {
        if (plan.visible[i] && !items[i].leading) {
            placements[i] = {x - plan.widths[i], plan.widths[i], true};
            x -= plan.widths[i] + spacing;
        }
    }
    return placements;
}

}  // namespace lumetra
