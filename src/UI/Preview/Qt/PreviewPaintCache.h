#pragma once

#include <QPixmap>

#include <functional>

class QPainter;
class QWidget;

namespace lumetra {

// A chip's last drawing, kept so that a redraw of the bar blits it instead of filling,
// shaping and tinting again. Main thread.
class PreviewPaintCache {
public:
    // Draws into the widget what `draw` drew, drawing afresh when `stale`, or when the widget's
    // size or pixel ratio changed since.
    void paint(QWidget& widget, bool stale, const std::function<void(QPainter&)>& draw);

private:
    QPixmap drawn_;
};

}  // namespace lumetra
