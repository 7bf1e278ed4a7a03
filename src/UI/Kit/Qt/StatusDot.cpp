/*
 * Paints a filled circle in a colour converted once, when it is set, so painting needs no
 * conversion.
 */
#include "UI/Kit/Qt/StatusDot.h"

#include "UI/Kit/Qt/DarkAppearance.h"

#include <QPainter>

namespace lumetra {

StatusDot::StatusDot(const Color& color, QWidget* parent)
    : QWidget(parent), color_(toQColor(color)) {
    setFixedSize(6, 6);
}

void StatusDot::setColor(const Color& color) {
    const QColor next = toQColor(color);
    // Setting the same colour again costs no repaint, so callers may set it as often as they like.
    if (next != color_) {
        color_ = next;
        update();
    }
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    // Follows the widget's current size; a rectangle that is not square gives an ellipse.
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace lumetra
