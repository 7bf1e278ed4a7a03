#pragma once

#include <QImage>
#include <QWidget>

namespace lumetra {

// Shows the test pattern's 1920 × 1080 copy stretched to the whole widget, whatever its aspect.
// The copy is rendered once per process by the render core and painted as a plain image, so
// the widget needs no OpenGL of its own.
class TestPatternView : public QWidget {
    Q_OBJECT
public:
    explicit TestPatternView(QWidget* parent = nullptr);

    // The copy every view paints; null without a GPU device.
    static const QImage& sharedImage();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumetra
