#pragma once

#include "UI/Kit/CapsuleLook.h"

#include <QAbstractButton>
#include <QString>

class QPainter;

#include <optional>

namespace lumetra {

// A painted capsule button: the look's fill, its border drawn inside the edge, and the content
// (an optional symbol, then the text) centred, dimmed while pressed. No bezel: a click anywhere
// on the capsule presses it. Main thread.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    // The on state that accessibility reports as selected.
    virtual bool isOn() const = 0;
    // The accessibility value, none when the button has none.
    virtual std::optional<QString> accessibleValue() const { return std::nullopt; }
    // The text as drawn.
    virtual QString shownText() const { return text(); }

    // The capsule of bounds filled, and its border one pixel inside the edge.
    static void paintCapsule(QPainter& painter, const QRectF& bounds, const Color& fill,
                             const std::optional<Color>& border);

protected:
    explicit CapsuleButton(QWidget* parent);

    virtual CapsuleLook look() const = 0;
    // The symbol drawn before the text, empty for none.
    virtual QString iconName() const { return {}; }
    // False for a button whose look already says it is disabled.
    virtual bool fadesWhenDisabled() const { return true; }

    void paintEvent(QPaintEvent* event) override;

    static constexpr int iconSide = 13;
    static constexpr int iconGap = 5;
};

}  // namespace lumetra
