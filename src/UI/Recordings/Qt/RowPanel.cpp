/*
 * Paints the rounded background of the recordings rows and a one-line text. Both widgets keep what
 * they show as state, return early from a setter given an equal value, and otherwise request a
 * repaint in which paintEvent draws from what is stored. PlainLine also tells its layout that its
 * wanted width may have changed.
 */
#include "UI/Recordings/Qt/RowPanel.h"

#include "UI/Kit/Qt/DarkAppearance.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lumetra {

RowPanel::RowPanel(double cornerRadius, QWidget* parent) : QWidget(parent), radius_(cornerRadius) {}

void RowPanel::setPanelLook(const PanelLook& look) {
    if (look_ == look) {
        return;
    }
    look_ = look;
    update();
}

void RowPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, toQColor(look_.fill));
    QPainterPath outline;
    // Half a pixel of inset puts the 1 px stroke wholly inside: on a width of 100 the line runs at
    // 0.5 and 99.5, covering 0 to 1 and 99 to 100.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5,
                           radius_ - 0.5);
    painter.setPen(QPen(toQColor(look_.border), 1));
    painter.drawPath(outline);
}

PlainLine::PlainLine(int pixelSize, int weight, const Color& colour, bool monospaced,
                     QWidget* parent)
    : QWidget(parent), colour_(colour) {
    QFont face = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    face.setPixelSize(pixelSize);
    face.setWeight(QFont::Weight(weight));
    setFont(face);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlainLine::setText(const QString& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize PlainLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
}

QSize PlainLine::minimumSizeHint() const {
    // Zero width lets a layout squeeze the line below its text; paintEvent then elides it.
    return {0, sizeHint().height()};
}

void PlainLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(toQColor(colour_));
    const QFontMetricsF metrics(font());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text_, Qt::ElideRight, width()));
}

}  // namespace lumetra
