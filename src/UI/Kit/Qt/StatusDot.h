#pragma once

#include "Platform/Image/Color.h"

#include <QColor>
#include <QWidget>

namespace lumetra {

// A small filled circle that tells a state by its colour, 6 × 6 unless sized otherwise. Main
// thread.
class StatusDot final : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(const Color& color, QWidget* parent = nullptr);

    void setColor(const Color& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace lumetra
