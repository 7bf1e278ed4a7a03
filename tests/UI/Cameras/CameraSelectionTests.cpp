/*
 * Checks the rules for selecting several cameras: a set of identities plus one anchor from which a
 * Shift click extends. The set knows nothing of the slot order, so the calls that need it get it
 * from the caller. Toggling moves the anchor, extending keeps it when it is usable, and trimming
 * drops what is no longer listed.
 */
#include "UI/Cameras/CameraSelection.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Ids = std::set<std::string>;
const std::vector<std::string> order{"A", "B", "C", "D", "E"};

TEST(CameraSelection, ToggleAndShiftExtendFromOneAnchor) {
    CameraSelection selection;
    selection.toggle("B");
    selection.extend("D", order);
    EXPECT_EQ(selection.identities, (Ids{"B", "C", "D"}));
    EXPECT_EQ(selection.anchor, "B");
    // Extending replaces the range instead of adding to it. From anchor B, the range to A is A and
    // B, so C and D leave.
    selection.extend("A", order);
    EXPECT_EQ(selection.identities, (Ids{"A", "B"}));
    EXPECT_EQ(selection.anchor, "B");

    // Removing a member still anchors there.
    selection.toggle("A");
    EXPECT_EQ(selection.identities, (Ids{"B"}));
    EXPECT_EQ(selection.anchor, "A");
    selection.extend("C", order);
    EXPECT_EQ(selection.identities, (Ids{"A", "B", "C"}));
}

TEST(CameraSelection, ExtendWithoutAUsableAnchorSelectsTheClickedCamera) {
    CameraSelection selection;
    selection.extend("C", order);
    EXPECT_EQ(selection, (CameraSelection{{"C"}, "C"}));

    selection = CameraSelection{{"X", "B"}, "X"};  // anchor forgotten meanwhile
    // X is still selected but not in the slot order, so no range can be measured. The click starts
    // again with D alone, and B is dropped.
    selection.extend("D", order);
    EXPECT_EQ(selection, (CameraSelection{{"D"}, "D"}));

    selection = CameraSelection{{"B"}, "B"};
    selection.extend("Z", order);  // clicked camera not listed
    EXPECT_EQ(selection, (CameraSelection{{"Z"}, "Z"}));
}

TEST(CameraSelection, OrderedAndTrimFollowTheSlotOrder) {
    // X is selected but not listed: ordered skips it, and trim removes it together with the anchor
    // that points to it.
    CameraSelection selection{{"D", "X", "A"}, "X"};
    EXPECT_EQ(selection.ordered(order), (std::vector<std::string>{"A", "D"}));
    selection.trim(order);
    EXPECT_EQ(selection, (CameraSelection{{"A", "D"}, std::nullopt}));

    // An empty selection keeps its anchor, even an unlisted one.
    CameraSelection empty{{}, "X"};
    empty.trim(order);
    EXPECT_EQ(empty.anchor, "X");
}

TEST(CameraSelection, ForgetMessages) {
    EXPECT_EQ(CameraSelection::forgetMessage(3, 0, false),
              "This removes the saved name, tags, and source record for 3 cameras.");
    EXPECT_EQ(CameraSelection::forgetMessage(3, 1, true),
              "This removes the saved name, tags, and source record for 3 cameras. 1 paired "
              "camera is disconnected and blocked until you re-admit it. This includes the camera "
              "on program.");
    EXPECT_EQ(CameraSelection::forgetMessage(2, 2, false),
              "This removes the saved name, tags, and source record for 2 cameras. 2 paired "
              "cameras are disconnected and blocked until you re-admit them.");
}

}  // namespace
}  // namespace lumetra
