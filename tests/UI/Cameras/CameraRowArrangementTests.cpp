#include "UI/Cameras/CameraRowArrangement.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(CameraRowArrangement, TheFirstArrangementThatFitsTheWidthAtItsEdges) {
    using enum CameraRowArrangement;
    // Lead 190, trailing 80, actions 150: one line needs 190+10+80+10+150 = 440, the lead and
    // the trailing part 280.
    const CameraRowWidths widths{190, 80, 150};
    struct Case {
        double offered;
        CameraRowArrangement expected;
    };
    for (const auto& [offered, expected] : std::initializer_list<Case>{{900, oneLine},
                                                                       {440, oneLine},
                                                                       {439.5, actionsBelow},
                                                                       {280, actionsBelow},
                                                                       {279, twoLines},
                                                                       {100, twoLines}}) {
        EXPECT_EQ(cameraRowArrangement(offered, widths), expected) << offered;
    }
    // A part with nothing shown takes no spacing: 190+10+150.
    EXPECT_EQ(cameraRowArrangement(350, {190, 0, 150}), oneLine);
    EXPECT_EQ(cameraRowArrangement(349, {190, 0, 150}), actionsBelow);
    // Actions wider than the whole width still go below the lead, on a line of their own.
    EXPECT_EQ(cameraRowArrangement(200, {190, 0, 250}), twoLines);
}

}  // namespace
}  // namespace lumetra
