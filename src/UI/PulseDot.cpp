/*
 * Paints a dot of fixed size with a halo computed from the time since the widget was last shown.
 * The timer merely asks for repaints and each paint reads the queue's clock, so a late tick makes
 * the motion coarser but not slower.
 */
#include "UI/PulseDot.h"

#include "Platform/MainQueue.h"
#include "Platform/ReduceMotionSetting.h"
#include "UI/DarkAppearance.h"

#include <QPainter>

namespace lumetra {

namespace {
constexpr double frameInterval = 1.0 / 60;
}

PulseDot::PulseDot(Color color, MainQueue& queue, std::optional<bool> reduceMotionOverride,
                   QWidget* parent)
    : PulseDot(color, queue, ReduceMotionSetting::shared(), reduceMotionOverride, parent) {}

PulseDot::PulseDot(Color color, MainQueue& queue, const ReduceMotionSetting& system,
                   std::optional<bool> reduceMotionOverride, QWidget* parent)
    : QWidget(parent),
      color_(color),
      queue_(queue),
      system_(system),
      override_(reduceMotionOverride) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PulseDot::setColor(Color color) {
    color_ = color;
    update();
}

PulseDotAnimation::Halo PulseDot::halo() const {
    // A hidden dot is treated as if motion were reduced.
    return PulseDotAnimation::halo(queue_.now() - appearedAt_, reduceMotion_ || !isVisible());
}

void PulseDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read once per show, with the override going first; a system setting changed while the dot is
    // visible counts from the next show.
    reduceMotion_ = override_.value_or(system_.isOn());
    appearedAt_ = queue_.now();
    if (!reduceMotion_) {
        timer_ = queue_.scheduleRepeating(frameInterval, [this] { update(); });
    }
}

void PulseDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.cancel();
}

void PulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    const auto shown = halo();
    QColor haloColour = toQColor(color_);
    // Multiplied with the colour's own alpha, so a translucent colour gets a fainter halo too.
    haloColour.setAlphaF(float(haloColour.alphaF() * haloAlpha * shown.opacity));
    painter.setBrush(haloColour);
    const double haloRadius = side / 2.0 * shown.scale;
    painter.drawEllipse(centre, haloRadius, haloRadius);
    // Painted last, so the core lies over the halo.
    painter.setBrush(toQColor(color_));
    painter.drawEllipse(centre, coreSide / 2.0, coreSide / 2.0);
}

}  // namespace lumetra
