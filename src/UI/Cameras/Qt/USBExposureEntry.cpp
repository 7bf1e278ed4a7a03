/*
 * Adapts the shared controls store to the interface the exposure entry works with, and opens the
 * popover over it. The store is handed on to each popover's content, so the entry and the popover
 * read and change the same settings.
 */
#include "UI/Cameras/Qt/USBExposureEntry.h"

#include "UI/Cameras/Qt/USBExposurePopover.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "USBCameras/USBCameraControlsStore.h"

namespace lumetra {

USBExposureControls::USBExposureControls(std::shared_ptr<USBCameraControlsStore> store)
    : store_(std::move(store)) {}

void USBExposureControls::probe(const std::string& identity) {
    store_->probe(identity);
}

bool USBExposureControls::autoExposure(const std::string& identity) const {
    // A camera without stored settings counts as running on auto exposure.
    auto it = store_->settings().find(identity);
    return it == store_->settings().end() || it->second.autoExposure;
}

QWidget* USBExposureControls::makePopoverContent(const std::string& identity,
                                                 const std::string& cameraName, QWidget* parent) {
    return new USBExposurePopover(identity, cameraName, store_, parent);
}

Subscription USBExposureControls::observe(std::function<void()> changed) {
    return store_->objectWillChange().connect(std::move(changed));
}

RecordPopover* presentExposurePopover(CameraExposureControls& controls, const std::string& identity,
                                      const std::string& cameraName, QWidget* entry) {
    // The probe is asked for before the content is built, because USBExposurePopover reads the
    // store in its constructor. The content gets the popover as parent and is deleted with it.
    controls.probe(identity);
    auto* popover = new RecordPopover(entry->window());
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->onClosed = [popover] { popover->deleteLater(); };
    popover->open(controls.makePopoverContent(identity, cameraName, popover), entry);
    return popover;
}

}  // namespace lumetra
