/*
 * Checks the output window's control discs, the rows of its display picker and the timing that
 * shows and hides the controls. Discs and rows come from static functions and are compared whole,
 * while the visibility object runs on a manual queue so its delay can be measured without waiting.
 */
#include "Platform/Runtime/ManualMainQueue.h"
#include "UI/Output/OutputWindowControlsModel.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Disc = OutputWindowControlsModel::Disc;
using Row = OutputWindowControlsModel::PickerRow;

TEST(OutputWindowControlsModel, DiscsFollowTheTestPatternAndFullScreen) {
    // Shared by both expectations, because the picker disc does not depend on the state.
    const Disc picker{"output.display", "display.2", "Output display", "Choose the output display",
                      false};
    const auto close = [](const char* help) {
        return Disc{"output.close", "xmark", "Close output window", help, false};
    };
    EXPECT_EQ(OutputWindowControlsModel::discs(false, false),
              (std::array<Disc, 4>{
                  picker,
                  Disc{"output.testPattern", "checkerboard.rectangle", "Test pattern",
                       "Show test pattern", false},
                  Disc{"output.fullscreen", "arrow.up.left.and.arrow.down.right", "Fullscreen",
                       "Fullscreen (F11)", false},
                  close("Close the output window (Esc)"),
              }));
    // The help text tells what a click will do next, so it changes with the state while the
    // identifiers and order stay put. Full screen swaps its symbol; the test pattern disc alone
    // has its last flag turn true.
    EXPECT_EQ(OutputWindowControlsModel::discs(true, true),
              (std::array<Disc, 4>{
                  picker,
                  Disc{"output.testPattern", "checkerboard.rectangle", "Test pattern",
                       "Back to program", true},
                  Disc{"output.fullscreen", "arrow.down.right.and.arrow.up.left", "Fullscreen",
                       "Exit fullscreen (F11)", false},
                  close("Leave fullscreen, then close (Esc)"),
              }));
}

TEST(OutputWindowControlsModel, PickerRowsCheckTheChosenDisplay) {
    const std::vector<OutputConfig::DisplayInfo> displays{{11, "MAIN"}, {22, "STAGE"}};
    struct Case {
        std::optional<DisplayID> preferred;
        std::vector<OutputConfig::DisplayInfo> displays;
        std::vector<Row> rows;
    };
    // The row without a display comes first and is checked when nothing is preferred, even with no
    // displays connected. The others follow in list order.
    const std::vector<Case> cases{
        {std::nullopt,
         displays,
         {{std::nullopt, "Follow window position", true},
          {11, "MAIN", false},
          {22, "STAGE", false}}},
        {22,
         displays,
         {{std::nullopt, "Follow window position", false},
          {11, "MAIN", false},
          {22, "STAGE", true}}},
        // A preferred display that is not connected checks nothing.
        {33,
         displays,
         {{std::nullopt, "Follow window position", false},
          {11, "MAIN", false},
          {22, "STAGE", false}}},
        {std::nullopt, {}, {{std::nullopt, "Follow window position", true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputWindowControlsModel::pickerRows(c.preferred, c.displays), c.rows);
    }
}

TEST(OutputControlsVisibility, ShowAtOnceAndHideFourTenthsAfterThePointerLeaves) {
    ManualMainQueue queue;
    std::vector<bool> changes;
    OutputControlsVisibility visibility(queue, [&](bool visible) { changes.push_back(visible); });
    EXPECT_FALSE(visibility.visible()) << "hidden at first";

    visibility.pointerEntered();
    EXPECT_TRUE(visibility.visible());
    visibility.pointerLeft();
    // Just short of the 0.4 s delay.
    queue.advance(0.39);
    EXPECT_TRUE(visibility.visible());
    // Back within the delay: they stay.
    visibility.pointerEntered();
    // Goes well past the time the first hide was due, so the second entry must have cancelled it.
    queue.advance(1.0);
    EXPECT_TRUE(visibility.visible());

    visibility.pointerLeft();
    queue.advance(0.4);
    EXPECT_FALSE(visibility.visible());
    // Entering while already visible reports nothing: two entries and two exits give one true and
    // one false.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // A pending hide goes with the object.
    int calls = 0;
    {
        // The single call comes from the entry. The object is destroyed with its hide still
        // queued, and a hide that ran afterwards would raise the count to two.
        OutputControlsVisibility gone(queue, [&](bool) { ++calls; });
        gone.pointerEntered();
        gone.pointerLeft();
    }
    queue.advance(1.0);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lumetra
