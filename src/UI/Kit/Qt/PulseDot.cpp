/*
 * Draws a dot whose halo is a function of the time since it was last shown. Showing it reads the
 * motion setting, restarts that time and, when motion is allowed, starts a repeating timer that
 * only asks for repaints; hiding it stops the timer. Inside a parent the drawing is done by a
 * sibling layer that calls back into paintDot, and the dot's own paint event then draws nothing.
 * The layer therefore has to follow every move, resize, show and hide of the dot.
 */
#include "UI/Kit/Qt/PulseDot.h"

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Desktop/ReduceMotionSetting.h"
#include "UI/Kit/Qt/DarkAppearance.h"

#include <QPainter>

namespace lumetra {

namespace {

constexpr double frameInterval = 1.0 / 60;

// Draws its dot over the dot's place, with room for the grown halo.
class HaloLayer final : public QWidget {
public:
    HaloLayer(const PulseDot& dot, QWidget* parent) : QWidget(parent), dot_(dot) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        dot_.paintDot(painter, QRectF(rect()).center());
    }

private:
    const PulseDot& dot_;
};

}  // namespace

PulseDot::PulseDot(Color color, MainQueue& queue, std::optional<bool> reduceMotionOverride,
                   QWidget* parent)
    : PulseDot(color, queue, ReduceMotionSetting::shared(), reduceMotionOverride, parent) {}

// The queue and the setting are kept by reference, so both must outlive the dot.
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

// The layer is the parent's child, not the dot's, and refers back to the dot, so it must not
// outlive it. If the parent has deleted it first, the QPointer is null and the delete does
// nothing.
PulseDot::~PulseDot() {
    delete layer_;
}

void PulseDot::setColor(Color color) {
    color_ = color;
    redraw();
}

PulseDotAnimation::Halo PulseDot::halo() const {
    // A hidden dot is treated as if motion were reduced, so its halo does not depend on the clock.
    return PulseDotAnimation::halo(queue_.now() - appearedAt_, reduceMotion_ || !isVisible());
}

void PulseDot::paintDot(QPainter& painter, QPointF centre) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto shown = halo();
    QColor haloColour = toQColor(color_);
    // The three factors multiply: an opaque colour at a halo opacity of 0.5 is drawn at 1 × 0.35 ×
    // 0.5 = 0.175.
    haloColour.setAlphaF(float(haloColour.alphaF() * haloAlpha * shown.opacity));
    painter.setBrush(haloColour);
    const double haloRadius = side / 2.0 * shown.scale;
    painter.drawEllipse(centre, haloRadius, haloRadius);
    painter.setBrush(toQColor(color_));
    painter.drawEllipse(centre, coreSide / 2.0, coreSide / 2.0);
}

void PulseDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reduceMotion_ = override_.value_or(system_.isOn());
    appearedAt_ = queue_.now();
    // The timer carries no animation state, so a late or missed tick makes the halo jump to the
    // right phase, not lag behind.
    if (!reduceMotion_) {
        timer_ = queue_.scheduleRepeating(frameInterval, [this] { redraw(); });
    }
    placeLayer();
}

void PulseDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.cancel();
    if (layer_) {
        layer_->hide();
    }
}

void PulseDot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeLayer();
}

void PulseDot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayer();
}

void PulseDot::placeLayer() {
    QWidget* parent = parentWidget();
    if (parent == nullptr || !isVisible()) {
        return;
    }
    // A dot moved to another parent needs a new layer there, as the old one is still a child of
    // the former parent.
    if (!layer_ || layer_->parentWidget() != parent) {
        delete layer_;
        layer_ = new HaloLayer(*this, parent);
    }
    // Growing by the same margin on all sides keeps the centre in place: 18 px becomes 30, room
    // for a halo scale of up to 30 / 18, about 1.67.
    layer_->setGeometry(geometry().adjusted(-haloMargin, -haloMargin, haloMargin, haloMargin));
    layer_->show();
    layer_->raise();
}

void PulseDot::redraw() {
    if (layer_ && layer_->isVisible()) {
        layer_->update();
    } else {
        update();
    }
}

void PulseDot::paintEvent(QPaintEvent*) {
    // Inside a parent the layer draws the dot.
    if (layer_ && layer_->isVisible()) {
        return;
    }
    QPainter painter(this);
    paintDot(painter, QRectF(rect()).center());
}

}  // namespace lumetra
