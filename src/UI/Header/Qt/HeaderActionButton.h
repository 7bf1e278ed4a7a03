#pragma once

#include "Platform/Image/Color.h"
#include "UI/Kit/Qt/CapsuleButton.h"

#include <functional>

namespace lumetra {

// The large show button of the header: a symbol and a short label on a capsule of a fixed
// 88 × 30 px whatever the label. Reports "on"/"off" and the selected state to accessibility.
class HeaderActionButton final : public CapsuleButton {
    Q_OBJECT
public:
    static constexpr int width = 88;
    static constexpr int height = 30;

    HeaderActionButton(const QString& label, const QString& icon, Color activeColor,
                       const QString& help, std::function<void()> action,
                       QWidget* parent = nullptr);

    void setActive(bool active);
    void setSymbol(const QString& icon);
    bool isOn() const override { return active_; }
    std::optional<QString> accessibleValue() const override;

    QSize sizeHint() const override { return {width, height}; }

protected:
    CapsuleLook look() const override;
    QString iconName() const override { return icon_; }

private:
    QString icon_;
    Color activeColor_;
    bool active_ = false;
};

}  // namespace lumetra
