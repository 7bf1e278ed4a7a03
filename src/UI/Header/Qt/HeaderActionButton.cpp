/*
 * Builds a fixed-size capsule button and holds the symbol and the on/off state it is drawn from.
 * The setters repaint only on a real change, so an owner can push the whole state at every refresh
 * at little cost.
 */
#include "UI/Header/Qt/HeaderActionButton.h"

#include <QFont>

namespace lumetra {

HeaderActionButton::HeaderActionButton(const QString& label, const QString& icon, Color activeColor,
                                       const QString& help, std::function<void()> action,
                                       QWidget* parent)
    : CapsuleButton(parent), icon_(icon), activeColor_(activeColor) {
    // Label and tooltip given here are only the first ones; the owner may replace them later, and
    // the fixed size keeps the layout still when it does.
    setText(label);
    setToolTip(help);
    setFixedSize(width, height);
    QFont face = font();
    face.setPixelSize(11);
    face.setWeight(QFont::Black);
    face.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    setFont(face);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void HeaderActionButton::setActive(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void HeaderActionButton::setSymbol(const QString& icon) {
    if (icon_ == icon)
        return;
    icon_ = icon;
    update();
}

// Follows the same flag as isOn() and look(), so the spoken state matches the drawn one.
std::optional<QString> HeaderActionButton::accessibleValue() const {
    return active_ ? QStringLiteral("on") : QStringLiteral("off");
}

CapsuleLook HeaderActionButton::look() const {
    return CapsuleLook::headerAction(active_, activeColor_);
}

}  // namespace lumetra
