/*
 * Shows the frame the coordinator returns from each draw. The timer or a single queued request
 * leads to drawNow(), which stores the frame and asks for a repaint; paintEvent() just reads the
 * stored frame, so a repaint from the window system doesn't run another draw. The coordinator in
 * turn sets the pace through applyPacing() and setNeedsDisplay().
 */
#include "UI/Program/Qt/ProgramView.h"

#include "Platform/Media/PixelBuffer.h"
#include "Render/ProgramLayout.h"

#include <QImage>
#include <QPainter>

namespace lumetra {

namespace {

// Whole milliseconds, rounded down: 33 for 30 frames a second and 16 for 60.
int intervalFor(RenderPacingPolicy::Decision decision) {
    return decision == RenderPacingPolicy::Decision::continuous30 ? 1000 / 30 : 1000 / 60;
}

}  // namespace

ProgramView::ProgramView(Inputs inputs, QWidget* parent)
    : ProgramView(std::move(inputs), Services{}, parent) {}

ProgramView::ProgramView(Inputs inputs, Services services, QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent() has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    drawTimer_.setTimerType(Qt::PreciseTimer);
    connect(&drawTimer_, &QTimer::timeout, this, [this] { drawNow(); });
    // The coordinator starts at 60 frames a second.
    drawTimer_.start(intervalFor(RenderPacingPolicy::Decision::continuous60));
    // The coordinator gets this view as its host, so the timer is set up before it can be asked to
    // change pace.
    coordinator_ = std::make_unique<ProgramViewCoordinator>(*this, std::move(services));
    coordinator_->make(std::move(inputs));
}

ProgramView::~ProgramView() {
    // Stopped first, so no tick can reach a coordinator that is being dismantled.
    drawTimer_.stop();
    coordinator_->dismantle();
}

void ProgramView::updateInputs(Inputs inputs) {
    coordinator_->update(std::move(inputs));
    update();
}

void ProgramView::applyPacing(RenderPacingPolicy::Decision decision) {
    using Decision = RenderPacingPolicy::Decision;
    if (decision == Decision::onNewFrame || decision == Decision::paused) {
        drawTimer_.stop();
    } else {
        drawTimer_.start(intervalFor(decision));
    }
}

void ProgramView::setNeedsDisplay() {
    if (drawPending_) {
        return;
    }
    drawPending_ = true;
    // Requests made before the event loop runs again share one draw. The flag is cleared before
    // drawing, so a request made during the draw queues another. With this as context, Qt drops
    // the call if the view is gone.
    QTimer::singleShot(0, this, [this] {
        drawPending_ = false;
        drawNow();
    });
}

void ProgramView::drawNow() {
    shown_ = coordinator_->draw();
    update();
}

void ProgramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!shown_ || !shown_->pixels) {
        return;
    }
    const PixelBuffer& pixels = *shown_->pixels;
    // Premultiplied RGBA, rows top-down: wrapped, not copied.
    const QImage image(pixels.data(), pixels.width(), pixels.height(), pixels.stride(),
                       QImage::Format_RGBA8888_Premultiplied);
    const Rect target{0, 0, double(width()), double(height())};
    const Rect placed = ProgramLayout::placedRect(
        {0, 0, double(pixels.width()), double(pixels.height())}, target, coordinator_->fitMode());
    // The layout's origin is bottom-left, the widget's top-left.
    const QRectF into(placed.x, target.height - placed.maxY(), placed.width, placed.height);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(into, image);
}

}  // namespace lumetra
