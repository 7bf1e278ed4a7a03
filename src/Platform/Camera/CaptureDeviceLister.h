#pragma once

#include "Platform/Camera/CaptureDevice.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

// Lists the video capture nodes from sysfs ("/sys" in production, a fixture tree in tests) and
// asks each node (through the opener) whether it captures and in which formats. A node without
// capture (a metadata node) or without a format we convert is left out. Any thread; each call
// reads afresh.
class CaptureDeviceLister {
public:
    CaptureDeviceLister(std::filesystem::path sysfsRoot, std::filesystem::path devRoot,
                        std::shared_ptr<V4L2DeviceOpener> opener);
    virtual ~CaptureDeviceLister() = default;

    // The real lister over /sys and /dev.
    static std::shared_ptr<CaptureDeviceLister> system();

    virtual std::vector<CaptureDevice> devices() const;
    // One node by its unique ID.
    std::optional<CaptureDevice> device(const std::string& uniqueID) const;
    // The raw speed (0 low … 4 SuperSpeedPlus) of the USB device at that location.
    virtual std::optional<int> usbSpeedRaw(std::uint32_t locationID) const;

    // Formats of an opened node that we convert, stepwise sizes expanded.
    static std::vector<CaptureDeviceFormat> convertibleFormats(V4L2Device& device);
    static bool isConvertible(std::uint32_t pixelFormat);

    const std::filesystem::path& sysfsRoot() const { return sysfsRoot_; }

private:
    std::filesystem::path sysfsRoot_;
    std::filesystem::path devRoot_;
    std::shared_ptr<V4L2DeviceOpener> opener_;
};

}  // namespace lumetra
