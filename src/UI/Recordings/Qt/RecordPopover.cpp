#include "UI/Recordings/Qt/RecordPopover.h"

#include "UI/Kit/PopoverPlacement.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace lumetra {

RecordPopover::RecordPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("recordPopover");
    setAttribute(Qt::WA_TranslucentBackground);
}

void RecordPopover::open(QWidget* content, const QWidget* anchor, Side side) {
    side_ = side;
    if (content_ != content) {
        delete content_;
        content_ = content;
        content_->setParent(this);
        content_->installEventFilter(this);
    }
    content_->adjustSize();
    const QSize size = content_->size();
    const QPoint anchorAt = anchor->mapToGlobal(QPoint());
    const Rect anchorFrame{double(anchorAt.x()), double(anchorAt.y()), double(anchor->width()),
                           double(anchor->height())};
    std::optional<Rect> area;
    if (const QScreen* screen = anchor->screen()) {
        const QRect visible = screen->availableGeometry();
        area = Rect{double(visible.x()), double(visible.y()), double(visible.width()),
                    double(visible.height())};
    }
    const Size body{double(size.width()), double(size.height())};
    const auto placed = side == Side::above ? PopoverPlacement::above(anchorFrame, body, area)
                                            : PopoverPlacement::below(anchorFrame, body, area);
    arrowX_ = placed.arrowX;
    content_->move(0, side == Side::above ? 0 : int(PopoverPlacement::arrowHeight));
    content_->show();
    setGeometry(int(std::lround(placed.frame.x)), int(std::lround(placed.frame.y)),
                int(std::lround(placed.frame.width)), int(std::lround(placed.frame.height)));
    show();
    content_->setFocus();
}

void RecordPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
    outline = outline.united(tip);
    painter.fillPath(outline, toQColor(Theme::surfaceHi));
    painter.setPen(QPen(toQColor(Theme::borderStrong), 1));
    painter.drawPath(outline);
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
