#pragma once

#include "Platform/Image/Color.h"

#include <QWidget>

namespace lumetra {

// The program audio's level: a 54 × 6 px capsule track with the level's bar over it, never
// narrower than 3 px. Main thread.
class AudioHUDLevelMeter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int meterWidth = 54;
    static constexpr int meterHeight = 6;

    explicit AudioHUDLevelMeter(Color color, QWidget* parent = nullptr);

    void setLevel(double level);
    double level() const { return level_; }
    // The bar's width for the current level.
    double barWidth() const;

    QSize sizeHint() const override { return {meterWidth, meterHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color color_;
    double level_ = 0;
};

}  // namespace lumetra
