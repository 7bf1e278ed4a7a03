/*
 * Packs a device's bus and port path into one number and builds a text ID from it, falling back to
 * the path as text when it does not fit.
 */
#include "Platform/Camera/USBDeviceUniqueID.h"

#include <fmt/format.h>

#include <charconv>

namespace lumetra {

std::optional<std::uint32_t> usbLocationID(int busNumber, std::string_view devpath) {
    if (busNumber < 0 || busNumber > 255 || devpath.empty()) {
        return std::nullopt;
    }
    std::uint32_t location = std::uint32_t(busNumber) << 24;
    int shift = 20;
    // Each hop fills the next lower 4 bits: bus 1 with "2.1.3" gives 0x01000000, 0x01200000,
    // 0x01210000 and at last 0x01213000.
    while (!devpath.empty()) {
        auto dot = devpath.find('.');
        std::string_view hop = devpath.substr(0, dot);
        int port = 0;
        auto [end, error] = std::from_chars(hop.data(), hop.data() + hop.size(), port);
        // Port 0 is refused because it would look like no hop at all. After six hops shift is -4,
        // so a seventh is refused before the shift is used.
        if (error != std::errc() || end != hop.data() + hop.size() || port < 1 || port > 15 ||
            shift < 0) {
            return std::nullopt;
        }
        location |= std::uint32_t(port) << shift;
        shift -= 4;
        devpath = dot == std::string_view::npos ? std::string_view() : devpath.substr(dot + 1);
        // A dot at the end, as in "2.", has no port after it.
        if (dot != std::string_view::npos && devpath.empty()) {
            return std::nullopt;
        }
    }
    return location;
}

std::string usbCaptureDeviceUniqueID(int busNumber, std::string_view devpath,
                                     std::uint16_t vendorID, std::uint16_t productID,
                                     std::optional<int> secondaryInterface) {
    std::string text;
    if (auto location = usbLocationID(busNumber, devpath)) {
        // Location 0x01213000 with vendor 0x1234 and product 0x5678 gives "0x121300012345678".
        text = fmt::format("0x{:x}{:04x}{:04x}", *location, vendorID, productID);
    } else {
        text = fmt::format("usb:{}-{}:{:04x}{:04x}", busNumber, devpath, vendorID, productID);
    }
    if (secondaryInterface) {
        text += fmt::format("#{}", *secondaryInterface);
    }
    return text;
}

}  // namespace lumetra
