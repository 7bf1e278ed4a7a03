#pragma once

#include "UI/Kit/EdgeFadeMask.h"

#include <QScrollArea>

#include <array>

class QGraphicsOpacityEffect;

namespace lumetra {

// A sideways strip around one content widget at its ideal width: no scroll bars, a vertical
// wheel scrolls it sideways, and each edge fades over fadeWidth pixels only while content lies
// beyond it (an opacity mask over EdgeFadeMask's stops, recomputed on every scroll and resize).
// Main thread.
class EdgeFadeScrollView final : public QScrollArea {
    Q_OBJECT
public:
    EdgeFadeScrollView(double fadeWidth, QWidget* content, QWidget* parent = nullptr);

    // The mask now in force.
    const std::array<EdgeFadeMask::Stop, 4>& maskStops() const { return stops_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitContent();
    void updateMask();

    double fadeWidth_;
    QGraphicsOpacityEffect* fade_;
    std::array<EdgeFadeMask::Stop, 4> stops_{};
};

}  // namespace lumetra
