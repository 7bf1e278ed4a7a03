/*
 * Redraws a widget's picture into a pixmap when it is out of date, then copies the pixmap to the
 * widget.
 */
#include "UI/Preview/Qt/PreviewPaintCache.h"

#include <QPainter>
#include <QWidget>

namespace lumetra {

void PreviewPaintCache::paint(QWidget& widget, bool stale,
                              const std::function<void(QPainter&)>& draw) {
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (stale || drawn_.isNull() || drawn_.size() != pixels || drawn_.devicePixelRatio() != ratio) {
        // An empty widget still gets one pixel, since a painter cannot open on a null pixmap.
        drawn_ = QPixmap(pixels.expandedTo(QSize(1, 1)));
        drawn_.setDevicePixelRatio(ratio);
        drawn_.fill(Qt::transparent);
        QPainter painter(&drawn_);
        draw(painter);
    }
    QPainter painter(&widget);
    painter.drawPixmap(0, 0, drawn_);
}

}  // namespace lumetra
