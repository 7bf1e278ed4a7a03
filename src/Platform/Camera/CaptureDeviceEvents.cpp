/*
 * Turns libudev's hot-plug messages for video nodes into added and removed events. system() builds
 * the monitor and gives it to the source, whose descriptor tells the caller when readEvents() has
 * something to drain.
 */
#include "Platform/Camera/CaptureDeviceEvents.h"

#include "Platform/Runtime/Log.h"

#include <libudev.h>

#include <cstring>

namespace lumetra {

namespace {

class UdevCaptureDeviceEventSource final : public CaptureDeviceEventSource {
public:
    // Takes over one reference to each argument, released in the destructor.
    UdevCaptureDeviceEventSource(udev* context, udev_monitor* monitor)
        : context_(context), monitor_(monitor) {}
    ~UdevCaptureDeviceEventSource() override {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

    int descriptor() const override { return udev_monitor_get_fd(monitor_); }

    std::vector<CaptureDeviceEvent> readEvents() override {
        std::vector<CaptureDeviceEvent> events;
        // The monitor's socket does not block: read until it is empty.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            // Devices without a node are skipped, and so are other actions, such as "change".
            if (action && node) {
                if (std::strcmp(action, "add") == 0) {
                    events.push_back({CaptureDeviceEvent::Action::added, node});
                } else if (std::strcmp(action, "remove") == 0) {
                    events.push_back({CaptureDeviceEvent::Action::removed, node});
                }
            }
            // Each received device comes with a reference of its own, which would leak if not
            // dropped here, also for skipped ones.
            udev_device_unref(device);
        }
        return events;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<CaptureDeviceEventSource> CaptureDeviceEventSource::system() {
    udev* context = udev_new();
    if (!context) {
        return nullptr;
    }
    // "udev" delivers events after the udev daemon has handled its rules, not straight from the
    // kernel.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter goes in before receiving starts, so that no other subsystem's events are queued.
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        Log::media.notice(
            "[CaptureDeviceEvents] no udev monitor; cameras plugged in later need a "
            "rescan");
        if (monitor) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevCaptureDeviceEventSource>(context, monitor);
}

}  // namespace lumetra
