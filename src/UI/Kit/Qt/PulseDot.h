#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Image/Color.h"
#include "UI/Kit/PulseDotAnimation.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPainter;

namespace lumetra {

class MainQueue;
class ReduceMotionSetting;

// The pulsing status dot, 18 × 18 in its layout: an 8 px core in its colour over a halo of the
// colour at 35 % that grows and fades for ever (PulseDotAnimation), redrawn on the main queue's
// clock while shown. The grown halo reaches past the 18 px: inside a parent it is drawn on a
// layer over the dot, 6 px larger on each side, that takes no mouse. Reduced motion is the
// override when given, else the system's setting, read each time the dot appears; with it the
// halo stays still as a ring. Main thread.
class PulseDot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 18;
    static constexpr int coreSide = 8;
    static constexpr double haloAlpha = 0.35;
    // Room for the halo at its largest, on each side.
    static constexpr int haloMargin = 6;

    PulseDot(Color color, MainQueue& queue, std::optional<bool> reduceMotionOverride = std::nullopt,
             QWidget* parent = nullptr);
    // The system setting to follow in place of the process's.
    PulseDot(Color color, MainQueue& queue, const ReduceMotionSetting& system,
             std::optional<bool> reduceMotionOverride, QWidget* parent = nullptr);
    ~PulseDot() override;

    void setColor(Color color);
    // The halo as drawn now.
    PulseDotAnimation::Halo halo() const;
    bool isAnimating() const { return timer_.isActive(); }
    // The layer the dot is drawn on inside a parent, none while it has none.
    QWidget* haloLayer() const { return layer_; }

    QSize sizeHint() const override { return {side, side}; }
    // Draws the dot centred on centre.
    void paintDot(QPainter& painter, QPointF centre) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeLayer();
    void redraw();

    Color color_;
    MainQueue& queue_;
    const ReduceMotionSetting& system_;
    std::optional<bool> override_;
    bool reduceMotion_ = false;
    double appearedAt_ = 0;
    TimerHandle timer_;
    QPointer<QWidget> layer_;
};

}  // namespace lumetra
