/*
 * Builds a camera row's quick action cells from its current state; the mix cell alone changes
 * symbol, tint and label with membership, and tooltips are filled in afterwards.
 */
#include "UI/Cameras/CameraQuickActionCells.h"

namespace lumetra {

std::array<CameraQuickActionCell, 4> CameraQuickActionCells::cells(
    bool isInMix, bool actionsEnabled, const std::optional<std::string>& disabledReason) {
    std::array<CameraQuickActionCell, 4> cells{{
        {"bolt.fill", true, "Cut to this camera", {}, CameraTransition::cut},
        {"circle.lefthalf.filled", true, "Dissolve to this camera", {}, CameraTransition::dissolve},
        {"sun.max.fill", true, "Flash to this camera", {}, CameraTransition::flash},
        isInMix ? CameraQuickActionCell{"rectangle.stack.fill", true, "Remove from camera mix"}
                : CameraQuickActionCell{"rectangle.stack", false, "Add to camera mix"},
    }};
    for (auto& cell : cells) {
        // With actions disabled but no reason given, the label still serves as tooltip. The label
        // itself is never replaced.
        cell.toolTip = !actionsEnabled && disabledReason ? *disabledReason : cell.label;
    }
    return cells;
}

}  // namespace lumetra
