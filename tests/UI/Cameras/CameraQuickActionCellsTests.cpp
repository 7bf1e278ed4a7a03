/*
 * Checks the four cells of a camera's quick action grid, built in one call from whether the camera
 * is in the mix, whether the actions work, and an optional reason why they do not. The cell index
 * is the contract: cells 0 to 2 carry a transition, and cell 3 changes mix membership.
 */
#include "UI/Cameras/CameraQuickActionCells.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(CameraQuickActionCells, GridOrderLabelsTintsAndTooltips) {
    const auto acting = CameraQuickActionCells::cells(false, true, "Already on program");
    const std::array<std::string, 4> symbols{"bolt.fill", "circle.lefthalf.filled", "sun.max.fill",
                                             "rectangle.stack"};
    const std::array<std::string, 4> labels{"Cut to this camera", "Dissolve to this camera",
                                            "Flash to this camera", "Add to camera mix"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(acting[i].symbol, symbols[i]);
        EXPECT_EQ(acting[i].label, labels[i]);
        EXPECT_EQ(acting[i].toolTip, labels[i]) << "acting: the reason is not shown";
    }
    EXPECT_EQ(acting[0].transition, CameraTransition::cut);
    EXPECT_EQ(acting[1].transition, CameraTransition::dissolve);
    EXPECT_EQ(acting[2].transition, CameraTransition::flash);
    // Without a transition a caller can tell the mix cell from the three that switch the program.
    EXPECT_EQ(acting[3].transition, std::nullopt);
    EXPECT_FALSE(acting[3].tintedBlue);

    const auto inMix = CameraQuickActionCells::cells(true, false, "Already on program");
    EXPECT_EQ(inMix[3].symbol, "rectangle.stack.fill");
    EXPECT_TRUE(inMix[3].tintedBlue);
    EXPECT_EQ(inMix[3].label, "Remove from camera mix");
    // With the actions off, the reason replaces the tooltip of all four cells; the label of cell 3
    // still names its action.
    for (const auto& cell : inMix) {
        EXPECT_EQ(cell.toolTip, "Already on program");
    }
    // Not acting, no reason: the tooltips still name the actions.
    const auto silent = CameraQuickActionCells::cells(false, false, std::nullopt);
    EXPECT_EQ(silent[1].toolTip, "Dissolve to this camera");
    EXPECT_EQ(CameraQuickActionCells::gridSide(), 57);
}

}  // namespace
}  // namespace lumetra
