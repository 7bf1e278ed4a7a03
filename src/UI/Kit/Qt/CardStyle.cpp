/*
 * Draws a card as a filled rounded rectangle with a border over it, and builds the standard padded
 * card inside a host widget. The elevated flag only selects the fill colour.
 */
#include "UI/Kit/Qt/CardStyle.h"

#include "UI/Kit/Qt/DarkAppearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumetra {

CardStyle::CardStyle(bool elevated, QWidget* parent) : QWidget(parent), elevated_(elevated) {}

// host must not have a layout yet, since a widget takes just one. The outer layout has no margins,
// so the card covers host; the caller adds its items to the returned column, which belongs to the
// card.
QVBoxLayout* CardStyle::fillCard(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardStyle(false, host);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    return column;
}

void CardStyle::setElevated(bool elevated) {
    if (elevated_ != elevated) {
        elevated_ = elevated;
        update();
    }
}

void CardStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, toQColor(elevated_ ? Theme::surfaceHi : Theme::surface));
    // The stroke's centre half a pixel in, so the whole line lies inside the outline.
    QPainterPath outline;
    // The radius shrinks by the same half pixel, 14 to 13.5, so the line's corners share their
    // centres with the fill's.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                           cornerRadius - 0.5);
    painter.setPen(QPen(toQColor(Theme::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

}  // namespace lumetra
