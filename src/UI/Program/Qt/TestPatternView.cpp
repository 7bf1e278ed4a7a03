/*
 * Stretches one process-wide test pattern image over the widget, or fills it with black when there
 * is no image.
 */
#include "UI/Program/Qt/TestPatternView.h"

#include "Visualizers/TestPattern.h"

#include <QPainter>

namespace lumetra {

TestPatternView::TestPatternView(QWidget* parent) : QWidget(parent) {
    // Holds because both branches of paintEvent() cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage& TestPatternView::sharedImage() {
    // Built at the first call and kept, even when null, so later calls don't try again. The image
    // wraps the pixels without copying them, at 4 bytes a pixel.
    static const QImage image = [] {
        const auto& pixels = TestPattern::viewPixels();
        if (pixels.empty()) {
            return QImage();
        }
        const int w = int(TestPattern::viewSize.width);
        const int h = int(TestPattern::viewSize.height);
        // Opaque, so the premultiplied rows are plain RGBA; the core keeps them for the process.
        return QImage(pixels.data(), w, h, w * 4, QImage::Format_RGBA8888);
    }();
    return image;
}

void TestPatternView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& image = sharedImage();
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
}

}  // namespace lumetra
