#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "UI/Cameras/USBExposurePopoverModel.h"

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lumetra {

class USBCameraControlsStore;

// The exposure popover's panel (260 px): auto exposure, exposure time, gain, brightness,
// backlight and a reset to the camera's defaults, showing only what the camera's last probe
// reported. Every value comes from the store and every change goes straight back to it; the
// panel keeps no state of its own and follows the store's changes. Never probes. Main thread.
class USBExposurePopover final : public QWidget {
    Q_OBJECT
public:
    USBExposurePopover(std::string identity, std::string cameraName,
                       std::shared_ptr<USBCameraControlsStore> store, QWidget* parent = nullptr);
    ~USBExposurePopover() override;

    static constexpr int panelWidth = 260;

    // Shows what the store holds now (also run after every change it publishes).
    void refresh();

private:
    struct LinearControls {
        QWidget* row = nullptr;
        QLabel* value = nullptr;
        QSlider* slider = nullptr;
        std::optional<USBExposurePopoverModel::LinearRow> shown;
    };
    QWidget* sliderRow(const QString& title, const QString& anchor, QLabel** value,
                       QSlider** slider);
    void addLinearRow(LinearControls& controls, UVCControlKind kind, const QString& title,
                      const QString& anchor);
    void showLinear(LinearControls& controls,
                    const std::optional<USBExposurePopoverModel::LinearRow>& row);

    std::string identity_;
    std::string cameraName_;
    std::shared_ptr<USBCameraControlsStore> store_;
    Subscription changes_;
    bool refreshQueued_ = false;
    USBExposurePopoverModel::State state_;

    QWidget* progress_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QCheckBox* autoExposure_ = nullptr;
    QWidget* exposureRow_ = nullptr;
    QLabel* exposureValue_ = nullptr;
    QSlider* exposureSlider_ = nullptr;
    LinearControls gain_, brightness_, backlight_;
    QPushButton* reset_ = nullptr;
};

}  // namespace lumetra
