#pragma once

#include "Platform/Runtime/Signal.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace lumetra {

class RecordPopover;
class USBCameraControlsStore;

// What a USB camera's exposure entry in the cameras card needs: a probe each time it opens the
// popover, whether the camera runs on auto exposure (the entry's look), and the popover's
// content. Main thread.
class CameraExposureControls {
public:
    virtual ~CameraExposureControls() = default;
    virtual void probe(const std::string& identity) = 0;
    virtual bool autoExposure(const std::string& identity) const = 0;
    virtual QWidget* makePopoverContent(const std::string& identity, const std::string& cameraName,
                                        QWidget* parent) = 0;
    // changed runs before each change of the settings (read them on a later turn).
    [[nodiscard]] virtual Subscription observe(std::function<void()> changed) = 0;
};

// Those over the application's one controls store and the exposure popover.
class USBExposureControls final : public CameraExposureControls {
public:
    explicit USBExposureControls(std::shared_ptr<USBCameraControlsStore> store);

    void probe(const std::string& identity) override;
    bool autoExposure(const std::string& identity) const override;
    QWidget* makePopoverContent(const std::string& identity, const std::string& cameraName,
                                QWidget* parent) override;
    Subscription observe(std::function<void()> changed) override;

private:
    std::shared_ptr<USBCameraControlsStore> store_;
};

// What the entry does when clicked: probes, then presents the popover under the entry (closed
// by a click outside or Escape, and deleted then). Returns the shown popover.
RecordPopover* presentExposurePopover(CameraExposureControls& controls, const std::string& identity,
                                      const std::string& cameraName, QWidget* entry);

}  // namespace lumetra
