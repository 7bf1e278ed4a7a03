#pragma once

#include "Platform/Camera/V4L2Device.h"
#include "UVC/UVCCamera.h"
#include "UVC/UVCDescriptorParser.h"
#include "UVC/UVCError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// A USB video device with a usable Video Control interface. Plain value; any thread.
struct UVCDeviceInfo {
    std::uint32_t locationID = 0;  // 0 when the port path has no location ID
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::string name;  // "USB Camera" without a product string
    UVCControlLayout layout;
    // Where it sits, and the capture node that carries its controls.
    int busNumber = 0;
    std::string devpath;
    std::string devicePath;

    // The capture side's unique ID of the camera ("usb:" form included).
    std::string avFoundationUniqueID() const;
    // "usb-" + 16 hex digits of the unique ID's SHA-256: the capture source's identity.
    std::string stableIdentity() const;
    bool operator==(const UVCDeviceInfo&) const = default;
};

// Lists UVC cameras from sysfs (interface class 0x0E, subclass 0x01, a capture node; the layout
// from the active configuration in the device's "descriptors"), without opening any device, and
// opens one for control. Any thread; each call reads afresh.
class UVCDeviceEnumerator {
public:
    UVCDeviceEnumerator(std::filesystem::path sysfsRoot, std::filesystem::path devRoot,
                        std::shared_ptr<V4L2DeviceOpener> opener);
    // Over /sys, /dev and the real nodes.
    static const UVCDeviceEnumerator& system();

    // Ascending location ID. Never fails: what cannot be read is left out.
    std::vector<UVCDeviceInfo> devices() const;
    UVCResult<std::unique_ptr<UVCCamera>> openCamera(std::uint32_t locationID) const;
    UVCResult<std::unique_ptr<UVCCamera>> openCamera(const UVCDeviceInfo& device) const;

    // The configuration descriptor set of the active configuration from a "descriptors" file's
    // bytes (device descriptor, then each configuration), wTotalLength bytes at most and never
    // past the end; empty when there is none.
    static std::vector<std::uint8_t> activeConfiguration(
        const std::vector<std::uint8_t>& descriptors, int configurationValue);

private:
    std::filesystem::path sysfsRoot_;
    std::filesystem::path devRoot_;
    std::shared_ptr<V4L2DeviceOpener> opener_;
};

}  // namespace lumetra
