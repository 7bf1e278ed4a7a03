#pragma once

#include "Platform/Cancellable.h"
#include "Platform/Image/Color.h"
#include "PulseDotAnimation.h"

#include <QWidget>

#include <optional>

namespace lumetra {

class MainQueue;
class ReduceMotionSetting;

// The pulsing status dot, 18 × 18: an 8 px core in its colour over a halo of the colour at 35 %
// that grows and fades for ever (PulseDotAnimation), redrawn on the main queue's clock while
// shown. Reduced motion is the override when given, else the system's setting, read each time
// the dot appears; with it the halo stays still as a ring. Main thread.
class PulseDot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 18;
    static constexpr int coreSide = 8;
    static constexpr double haloAlpha = 0.35;

    PulseDot(Color color, MainQueue& queue, std::optional<bool> reduceMotionOverride = std::nullopt,
             QWidget* parent = nullptr);
    // The system setting to follow in place of the process's.
    PulseDot(Color color, MainQueue& queue, const ReduceMotionSetting& system,
             std::optional<bool> reduceMotionOverride, QWidget* parent = nullptr);

    void setColor(Color color);
    // The halo as drawn now.
    PulseDotAnimation::Halo halo() const;
    bool isAnimating() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Color color_;
    MainQueue& queue_;
    const ReduceMotionSetting& system_;
    std::optional<bool> override_;
    bool reduceMotion_ = false;
    double appearedAt_ = 0;
    TimerHandle timer_;
};

}  // namespace lumetra
