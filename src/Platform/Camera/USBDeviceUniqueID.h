#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The USB location ID of a device: the bus number in the top byte, the ports of its devpath
// ("2.1.3") in the 4-bit groups below, outermost first. None when a port is above 15, the path
// has more than six hops or the bus number does not fit a byte.
std::optional<std::uint32_t> usbLocationID(int busNumber, std::string_view devpath);

// The unique ID of a USB capture device: "0x" + the location ID in lowercase hex without
// leading zeros + vendor and product as %04x%04x. A path that does not fit a location ID gives
// "usb:" + bus + "-" + devpath + ":" + vendor and product. A second capture node of the same
// device (an infrared sensor) appends "#" and its interface number. The camera controls call
// this too, so both sides name a camera alike.
std::string usbCaptureDeviceUniqueID(int busNumber, std::string_view devpath,
                                     std::uint16_t vendorID, std::uint16_t productID,
                                     std::optional<int> secondaryInterface = std::nullopt);

}  // namespace lumetra
