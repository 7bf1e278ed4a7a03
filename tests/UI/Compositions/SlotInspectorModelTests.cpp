/*
 * Checks the text, order and slider positions that the slot inspector shows. Source labels depend
 * on the kind of source and on a name lookup passed in by the caller, chips are ordered by zIndex
 * and then name, and opacity and rotation are converted to whole slider steps and back.
 */
#include "UI/Compositions/SlotInspectorModel.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Kind = CompositionSlotSourceKind;

TEST(SlotInspectorModel, SourceSummaryAndEmptySourceText) {
    // Knows a single camera, so the cases cover both a found name and a failed lookup.
    const auto names = [](std::string_view identity) -> std::optional<std::string> {
        if (identity == "camera-1") {
            return "Stage Left";
        }
        return std::nullopt;
    };
    struct Case {
        CompositionSlotSource source;
        std::string summary;
        std::string empty;
    };
    // A camera that the lookup cannot name is shown by its identity, as with camera-9. A tag
    // source without a tag reads #tag in the summary but a bare # in the empty text.
    const std::vector<Case> cases = {
        {{Kind::any, std::nullopt}, "Any", "No online cameras"},
        {{Kind::camera, std::nullopt}, "Camera", "Camera offline"},
        {{Kind::camera, "camera-1"}, "Stage Left", "Camera offline"},
        {{Kind::camera, "camera-9"}, "camera-9", "Camera offline"},
        {{Kind::tag, "left"}, "#left", "No camera tagged #left"},
        {{Kind::tag, std::nullopt}, "#tag", "No camera tagged #"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(SlotInspectorModel::sourceSummary(c.source, names), c.summary);
        EXPECT_EQ(SlotInspectorModel::emptySourceLabel(c.source), c.empty);
    }
}

TEST(SlotInspectorModel, ChipsFollowZIndexThenName) {
    CameraComposition composition;
    for (const auto& [name, z] :
         std::vector<std::pair<std::string, std::int64_t>>{{"b", 1}, {"a", 1}, {"c", 0}}) {
        CompositionSlot slot;
        slot.name = name;
        slot.zIndex = z;
        composition.slots.push_back(slot);
    }
    // c has the lowest zIndex, then a precedes b at zIndex 1, which gives the list indices 2, 1,
    // 0.
    EXPECT_EQ(SlotInspectorModel::chipOrder(composition), (std::vector<std::size_t>{2, 1, 0}));
}

TEST(SlotInspectorModel, ValuesFormatAndMapOntoSliderSteps) {
    EXPECT_EQ(SlotInspectorModel::formatOpacity(0.92), "0.92");
    EXPECT_EQ(SlotInspectorModel::formatOpacity(1), "1.00");
    EXPECT_EQ(SlotInspectorModel::formatRotation(-45), "-45");
    EXPECT_EQ(SlotInspectorModel::formatRotation(0.4), "0");
    // The value must survive the trip through a whole tick exactly, or showing it on the slider
    // could alter it.
    EXPECT_EQ(SlotInspectorModel::opacityFromTick(SlotInspectorModel::opacityTick(0.92)), 0.92);
    EXPECT_EQ(SlotInspectorModel::rotationFromTick(SlotInspectorModel::rotationTick(-45)), -45);
    // 720 is two full turns, the same as 0, and 0 sits in the middle of the slider.
    EXPECT_EQ(SlotInspectorModel::rotationTick(720), SlotInspectorModel::rotationSteps / 2);
    EXPECT_EQ(SlotInspectorModel::label(CompositionSlotMode::personMask), "Person");
    EXPECT_EQ(SlotInspectorModel::label(CompositionBlendMode::sourceOver), "Over");
}

}  // namespace
}  // namespace lumetra
