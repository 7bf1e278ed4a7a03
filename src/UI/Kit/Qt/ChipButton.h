#pragma once

#include "UI/Kit/Qt/CapsuleButton.h"

#include <functional>

namespace lumetra {

// A small selectable chip for picking one of a few options side by side: the label plus 11 px
// left and right and 6 px above and below.
class ChipButton final : public CapsuleButton {
    Q_OBJECT
public:
    ChipButton(const QString& label, bool uppercased, std::function<void()> onTap,
               QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isOn() const override { return selected_; }
    QString shownText() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    CapsuleLook look() const override { return CapsuleLook::chip(selected_); }

private:
    bool uppercased_;
    bool selected_ = false;
};

}  // namespace lumetra
