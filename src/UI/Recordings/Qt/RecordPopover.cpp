#include "UI/Recordings/Qt/RecordPopover.h"

#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/OnScreenPopup.h"
#include "UI/Kit/Qt/QtGeometry.h"
#include "UI/Kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>

namespace lumetra {

RecordPopover::RecordPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("recordPopover");
    setAttribute(Qt::WA_TranslucentBackground);
}

void RecordPopover::open(QWidget* content, const QWidget* anchor, Side side) {
    if (content_ != content) {
        delete content_;
        content_ = content;
        content_->setParent(this);
        content_->installEventFilter(this);
    }
    content_->adjustSize();
    const auto placed = OnScreenPopup::placeUnder(*anchor, content_->size(), side);
    side_ = placed.side;
    arrowX_ = placed.arrowX;
    content_->move(0, side_ == Side::above ? 0 : int(PopoverPlacement::arrowHeight));
    content_->show();
    setGeometry(toQRect(placed.frame));
    show();
    content_->setFocus();
}

QPainterPath RecordPopover::outline() const {
    const double arrow = PopoverPlacement::arrowHeight;
    const bool above = side_ == Side::above;
    const QRectF body = above ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -arrow - 0.5)
                              : QRectF(rect()).adjusted(0.5, arrow + 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(body, PopoverPlacement::cornerRadius, PopoverPlacement::cornerRadius);
    // The arrow's base reaches into the body, so the union leaves no seam between them.
    const double half = PopoverPlacement::arrowHalfWidth;
    // Below the control the tip is at the top; above it, at the bottom.
    const double tipY = above ? height() - 0.5 : 0.5;
    const double baseY = above ? body.bottom() : arrow + 0.5;
    const double inside = above ? baseY - 2.5 : baseY + 2.5;
    QPainterPath tip;
    tip.moveTo(arrowX_ - half, baseY);
    tip.lineTo(arrowX_, tipY);
    tip.lineTo(arrowX_ + half, baseY);
    tip.lineTo(arrowX_ + half, inside);
    tip.lineTo(arrowX_ - half, inside);
    tip.closeSubpath();
    return outline.united(tip);
}

void RecordPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    painter.fillPath(shape, toQColor(Theme::surfaceHi));
    painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
    painter.drawPath(shape);
}

void RecordPopover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositor the transparent pixels around the outline show black: the window
    // takes the outline's shape (a pixel wider, for the anti-aliased border).
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    const QPainterPath shape = outline();
    setMask(QRegion(shape.united(stroker.createStroke(shape)).toFillPolygon().toPolygon()));
}

bool RecordPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize && isVisible()) {
        const int height = content_->height() + int(PopoverPlacement::arrowHeight);
        // Above its control it keeps its bottom edge, on the control.
        const int top = side_ == Side::above ? y() + this->height() - height : y();
        setGeometry(x(), top, width(), height);
    }
    return QWidget::eventFilter(watched, event);
}

void RecordPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onClosed) {
        onClosed();
    }
}

}  // namespace lumetra
