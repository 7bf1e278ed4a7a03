#pragma once

#include "Receiver/CameraPanelSource.h"

#include <array>
#include <optional>
#include <string>

namespace lumetra {

// The four cells of a camera row's quick actions, in grid order: cut, dissolve, flash, then the
// mix toggle. Qt-free.
struct CameraQuickActionCell {
    std::string symbol;
    bool tintedBlue = true;  // else the dim text colour
    std::string label;       // accessibility label
    std::string toolTip;
    std::optional<CameraTransition> transition;  // none: the mix toggle

    bool operator==(const CameraQuickActionCell&) const = default;
};

struct CameraQuickActionCells {
    static constexpr int cellSize = 26;
    // Two cells, 1 point between them and 2 points of padding on each side.
    static constexpr int gridSide(int cell = cellSize) { return 2 * cell + 5; }
    static constexpr double dimmedOpacity = 0.6;

    // While the buttons do not act, every tooltip is the reason when one is given.
    static std::array<CameraQuickActionCell, 4> cells(
        bool isInMix, bool actionsEnabled, const std::optional<std::string>& disabledReason);
};

}  // namespace lumetra
