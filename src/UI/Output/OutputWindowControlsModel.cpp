/*
 * Builds the contents of the control row and the display popover from plain state, and times when
 * the controls show. Pointer events and the hide timer both go through set, which reports to the
 * owner only when the value changes.
 */
#include "UI/Output/OutputWindowControlsModel.h"

#include "Platform/Runtime/MainQueue.h"

namespace lumetra {

std::array<OutputWindowControlsModel::Disc, 4> OutputWindowControlsModel::discs(bool testPattern,
                                                                                bool fullscreen) {
    return {{
        {"output.display", "display.2", "Output display", "Choose the output display", false},
        {"output.testPattern", "checkerboard.rectangle", "Test pattern",
         testPattern ? "Back to program" : "Show test pattern", testPattern},
        {"output.fullscreen",
         fullscreen ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
         "Fullscreen", fullscreen ? "Exit fullscreen (F11)" : "Fullscreen (F11)", false},
        {"output.close", "xmark", "Close output window",
         fullscreen ? "Leave fullscreen, then close (Esc)" : "Close the output window (Esc)",
         false},
    }};
}

std::vector<OutputWindowControlsModel::PickerRow> OutputWindowControlsModel::pickerRows(
    std::optional<DisplayID> preferred, const std::vector<OutputConfig::DisplayInfo>& displays) {
    std::vector<PickerRow> rows;
    // With no preferred display this row is the selected one. A preferred id missing from displays
    // leaves no row selected.
    rows.push_back({std::nullopt, "Follow window position", !preferred.has_value()});
    for (const auto& display : displays) {
        rows.push_back({display.id, display.name, preferred == display.id});
    }
    return rows;
}

OutputControlsVisibility::OutputControlsVisibility(MainQueue& queue,
                                                   std::function<void(bool)> changed)
    : queue_(queue), changed_(std::move(changed)) {}

void OutputControlsVisibility::set(bool visible) {
    if (visible_ == visible) {
        return;
    }
    // Stored before the callback runs, so visible() already gives the new value inside it.
    visible_ = visible;
    if (changed_) {
        changed_(visible);
    }
}

void OutputControlsVisibility::pointerEntered() {
    // Cancelled first: a hide still waiting from the last leave would otherwise hide the controls
    // under the pointer.
    hide_.cancel();
    set(true);
}

void OutputControlsVisibility::pointerLeft() {
    // The handle is owned here and cancelled with this object: the task may use it.
    hide_ =
        queue_.scheduleOnce(OutputWindowControlsModel::hideDelaySeconds, [this] { set(false); });
}

// Drops the waiting hide only; controls that are showing stay shown.
void OutputControlsVisibility::cancel() {
    hide_.cancel();
}

}  // namespace lumetra
