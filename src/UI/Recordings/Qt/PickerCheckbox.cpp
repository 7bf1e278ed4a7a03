/*
 * Draws a tick symbol and an elided label as one clickable row. A click only runs the action given
 * to the constructor; the drawn state changes when the owner answers with setOn, which repaints if
 * the value differs.
 */
#include "UI/Recordings/Qt/PickerCheckbox.h"

#include "UI/Header/Qt/ShowIcons.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/SessionPickerModel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace lumetra {

namespace {

constexpr double symbolSide = 13;
constexpr double gap = 8;
constexpr int rowHeight = 20;

}  // namespace

PickerCheckbox::PickerCheckbox(const QString& label, bool isOn, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), isOn_(isOn) {
    // Painted with drawText, so a label that looks like markup stays the text as typed.
    setText(label);
    // The row is custom painted, so its name is given to assistive tools explicitly.
    setAccessibleName(label);
    // Were it checkable, Qt would flip its own checked state on a click, beside isOn_ that the
    // painting reads.
    setCheckable(false);
    setFocusPolicy(Qt::TabFocus);
    QFont face = font();
    face.setPixelSize(11);
    face.setWeight(QFont::Medium);
    setFont(face);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void PickerCheckbox::setOn(bool on) {
    if (isOn_ == on) {
        return;
    }
    isOn_ = on;
    update();
}

QSize PickerCheckbox::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so the label is not elided at its preferred width: 13 + 8 + 60.3 = 81.3 becomes
    // 82.
    return {int(std::ceil(symbolSide + gap + metrics.horizontalAdvance(text()))), rowHeight};
}

QSize PickerCheckbox::minimumSizeHint() const {
    // Room for the symbol and the gap only, 21 px; a narrow row shortens the label.
    return {int(symbolSide + gap), rowHeight};
}

void PickerCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setOpacity(0.6);
    }
    const QRectF bounds = rect();
    // Centred on the row: at a height of 20 the symbol's top is 10 - 6.5 = 3.5.
    const QRectF symbol(0, bounds.center().y() - symbolSide / 2, symbolSide, symbolSide);
    ShowIcons::draw(painter, SessionPickerModel::checkboxSymbol(isOn_), symbol,
                    toQColor(SessionPickerModel::checkboxSymbolColor(isOn_)));
    const double x = symbolSide + gap;
    // Below 21 px the remaining width would turn negative, so it stops at zero.
    const QRectF label(x, 0, std::max(0.0, bounds.width() - x), bounds.height());
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(toQColor(Theme::text));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, label.width()));
}

}  // namespace lumetra
