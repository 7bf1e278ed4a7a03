#pragma once

#include "Platform/Camera/V4L2Device.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// One frame size of a pixel format we convert, with its frame intervals, in the driver's order.
struct CaptureDeviceFormat {
    std::uint32_t pixelFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<V4L2FrameInterval> intervals;
    bool operator==(const CaptureDeviceFormat&) const = default;
};

// A video capture node as the lister found it. Plain value; any thread.
struct CaptureDevice {
    std::string devicePath;  // "/dev/video0"
    std::string name;        // sysfs name (the driver's card name)
    std::string uniqueID;    // see usbCaptureDeviceUniqueID; ID_PATH + "#" + index off USB
    int v4l2Index = 0;
    bool onUSB = false;
    // sysfs marks the port "fixed" (a laptop's own camera).
    bool fixedPort = false;
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::vector<CaptureDeviceFormat> formats;
    // Set when the node could not be opened ("Permission denied"); it then has no formats.
    std::optional<std::string> openError;
    int openErrorCode = 0;  // its errno
    bool operator==(const CaptureDevice&) const = default;
};

}  // namespace lumetra
