/*
 * Keeps one content widget at its hinted width inside a scroll area and masks the viewport so that
 * its edges can fade. Changes of size or layout go through fitContent, which sizes the content and
 * then refreshes the mask; scrolling and range changes refresh the mask directly. The mask is
 * worked out from the scroll bar's value, so the horizontal bar stays the source of the position
 * although it is not shown.
 */
#include "UI/Kit/Qt/EdgeFadeScrollView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace lumetra {

EdgeFadeScrollView::EdgeFadeScrollView(double fadeWidth, QWidget* content, QWidget* parent)
    : QScrollArea(parent), fadeWidth_(fadeWidth), fade_(new QGraphicsOpacityEffect(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setWidget(content);
    // Has to follow setWidget, which turns the content's autoFillBackground on; a filled
    // background would cover what lies behind the strip.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    // The effect starts at an opacity of 0.7, which would dim the whole strip; at 1 only the mask
    // takes anything away.
    fade_->setOpacity(1);
    viewport()->setGraphicsEffect(fade_);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateMask(); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateMask(); });
    fitContent();
}

QSize EdgeFadeScrollView::sizeHint() const {
    return widget() ? widget()->sizeHint() : QSize();
}

QSize EdgeFadeScrollView::minimumSizeHint() const {
    // Any width: the strip scrolls. Its height is the content's.
    return {0, widget() ? widget()->sizeHint().height() : 0};
}

void EdgeFadeScrollView::wheelEvent(QWheelEvent* event) {
    // Every wheel, vertical ones included, moves the strip sideways.
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
}

void EdgeFadeScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

// The content reports its own changes here: a new layout may mean a new ideal width, while a
// resize only moves the far edge. The event is passed on to the base class in both cases, since
// QScrollArea filters its widget's events too.
bool EdgeFadeScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget()) {
        if (event->type() == QEvent::LayoutRequest) {
            fitContent();
        } else if (event->type() == QEvent::Resize) {
            updateMask();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// A widget without a layout can hint a width of -1, which is raised to 0. The mask is refreshed
// even when the resize changes nothing, because the viewport may have changed.
void EdgeFadeScrollView::fitContent() {
    if (QWidget* content = widget()) {
        // The content keeps its ideal width and takes the strip's height.
        content->resize(std::max(content->sizeHint().width(), 0), viewport()->height());
    }
    updateMask();
}

void EdgeFadeScrollView::updateMask() {
    const QWidget* content = widget();
    const double viewWidth = viewport()->width();
    // The content's left edge in viewport coordinates is minus the scroll value: scrolled by 30,
    // it starts at -30. With no content the width is 0.
    stops_ = EdgeFadeMask::stops(fadeWidth_, -double(horizontalScrollBar()->value()),
                                 content ? double(content->width()) : 0, viewWidth);
    const bool fades = std::ranges::any_of(stops_, [](const auto& stop) { return !stop.opaque; });
    if (fades) {
        QLinearGradient gradient(0, 0, viewWidth, 0);
        QGradientStops colours;
        for (const auto& stop : stops_) {
            colours.append(
                {stop.location, stop.opaque ? QColor(0, 0, 0, 255) : QColor(0, 0, 0, 0)});
        }
        gradient.setStops(colours);
        fade_->setOpacityMask(gradient);
    }
    // Nothing fades: no mask, and no offscreen pass for it.
    fade_->setEnabled(fades);
}

}  // namespace lumetra
