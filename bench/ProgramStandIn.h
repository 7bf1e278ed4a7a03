#pragma once

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace lumetra {

// Stands in for the program view in the screenshot tool's pictures: a gradient with a frame,
// so the aspect box shows.
class ProgramStandIn final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(40, 90, 200));
        gradient.setColorAt(1, QColor(200, 60, 140));
        painter.fillRect(rect(), gradient);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
        painter.drawText(rect(), Qt::AlignCenter, "PROGRAM");
    }
};

}  // namespace lumetra
