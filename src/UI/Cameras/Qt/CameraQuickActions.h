#pragma once

#include "Receiver/CameraPanelSource.h"
#include "UI/Cameras/CameraQuickActionCells.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;

namespace lumetra {

// A camera row's 2 x 2 grid of symbols: cut, dissolve, flash, and the mix toggle. Taps act only
// while the actions are enabled; the whole grid is drawn dimmed otherwise. Main thread.
class CameraQuickActions final : public QWidget {
public:
    explicit CameraQuickActions(QWidget* parent = nullptr);

    std::function<void(CameraTransition)> onSwitch;
    std::function<void()> onToggleMix;

    void update(bool isInMix, bool actionsEnabled,
                const std::optional<std::string>& disabledReason);
    bool actionsEnabled() const { return enabled_; }
    // In grid order, named "camera.quick.<n>".
    QAbstractButton* cell(int index) const { return buttons_[std::size_t(index)]; }
    const CameraQuickActionCell& cellModel(int index) const { return cells_[std::size_t(index)]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Cell;
    void activate(int index);

    std::array<QAbstractButton*, 4> buttons_{};
    std::array<CameraQuickActionCell, 4> cells_;
    bool enabled_ = true;
};

}  // namespace lumetra
