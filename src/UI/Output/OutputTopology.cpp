/*
 * Decides, from plain values alone, which display replaces a lost stage display and what follows a
 * full-screen exit. Neither function keeps state or acts on a window, so the answers depend on the
 * arguments only.
 */
#include "UI/Output/OutputTopology.h"

#include <algorithm>

namespace lumetra::OutputTopology {

std::optional<DisplayID> replacementDisplay(const std::optional<StageIntent>& intent,
                                            const std::set<DisplayID>& known,
                                            const std::vector<Display>& current) {
    if (!intent) {
        return std::nullopt;
    }
    if (std::ranges::any_of(current, [&](const Display& d) { return d.id == intent->displayID; })) {
        return std::nullopt;
    }
    std::optional<DisplayID> candidate;
    int count = 0;
    for (const Display& display : current) {
        if (!display.isMain && !known.contains(display.id)) {
            candidate = display.id;
            ++count;
        }
    }
    // Two or more newcomers give none, since nothing tells which one was meant: with 1 as main,
    // known {1} and current 1, 2, 3, count ends at 2.
    return count == 1 ? candidate : std::nullopt;
}

AfterExit afterExit(bool ownedTransitionPending, const std::optional<StageIntent>& intent,
                    const std::vector<DisplayID>& available) {
    using Kind = Action::Kind;
    if (!intent) {
        return {false, {ownedTransitionPending ? Kind::stay : Kind::park, 0}};
    }
    const bool present = std::ranges::find(available, intent->displayID) != available.end();
    if (!present) {
        return {intent->fullscreen, {Kind::park, 0}};
    }
    // An exit that was not the coordinator's own drops the full-screen wish: {7, true} with 7
    // still present gives false and stay.
    if (!ownedTransitionPending) {
        return {false, {Kind::stay, 0}};
    }
    if (intent->fullscreen && available.size() > 1) {
        return {true, {Kind::reenterFullscreen, intent->displayID}};
    }
    return {intent->fullscreen, {Kind::stay, 0}};
}

}  // namespace lumetra::OutputTopology
