#pragma once

#include "UI/Preview/OperatorStatusChips.h"
#include "UI/Preview/Qt/PreviewCapsule.h"

namespace lumetra {

// One operator chip: a button that calls action when the chip is actionable, else a capsule
// that ignores clicks; its tooltip the help, its probe anchor "chip." and the chip's id.
class OperatorStatusChipView final : public PreviewCapsule {
    Q_OBJECT
public:
    OperatorStatusChipView(const OperatorStatusChip& chip, std::function<void()> action,
                           QWidget* parent = nullptr);

    void setChip(const OperatorStatusChip& chip, std::function<void()> action);
    const OperatorStatusChip& chip() const { return chip_; }

private:
    OperatorStatusChip chip_;
};

}  // namespace lumetra
