/*
 * Shows one operator status chip as a capsule; the constructor and later updates both go through
 * setChip(), which replaces text, look, action, tooltip, accessible name and probe anchor
 * together.
 */
#include "UI/Preview/Qt/OperatorStatusChipView.h"

#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Preview/Qt/PreviewChipLooks.h"

namespace lumetra {

OperatorStatusChipView::OperatorStatusChipView(const OperatorStatusChip& chip,
                                               std::function<void()> action, QWidget* parent)
    : PreviewCapsule(QString(), PreviewChipLooks::toned(chip.tone), {}, parent) {
    // Fills in the text and action that the base class was given empty.
    setChip(chip, std::move(action));
}

void OperatorStatusChipView::setChip(const OperatorStatusChip& chip, std::function<void()> action) {
    chip_ = chip;
    setText(QString::fromStdString(chip.label));
    setLook(PreviewChipLooks::toned(chip.tone));
    // An action passed for a chip that is not actionable is dropped, which also clears the one
    // left by an earlier chip.
    setAction(chip.isActionable ? std::move(action) : std::function<void()>());
    setToolTip(QString::fromStdString(chip.help));
    setAccessibleName(QString::fromStdString(OperatorStatusChips::accessibilityLabel(chip)));
    ProbeAnchor::mark(this, QString::fromStdString("chip." + chip.id()));
}

}  // namespace lumetra
