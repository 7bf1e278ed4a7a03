/*
 * Finds controllable cameras by reading sysfs and opens them through their video nodes. For each
 * USB device, devices() collects the IDs, picks a capture node, cuts the active configuration out
 * of the descriptor bytes and lets the parser derive the layout. A step that yields nothing drops
 * that device and the scan goes on. openCamera then needs just the node path and layout stored in
 * the result, and hands both to the transport.
 */
#include "UVC/UVCDeviceEnumerator.h"

#include "Platform/Camera/SysfsAttribute.h"
#include "Platform/Camera/USBDeviceUniqueID.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Runtime/Log.h"
#include "UVC/V4L2UVCTransport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// An unreadable file gives an empty vector; activeConfiguration and the parser pass that on as no
// layout, so the device is left out.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
}

// The lowest-numbered video node on a Video Control interface of the device, if it has one.
std::optional<std::string> captureNode(const fs::path& usbDevice, bool& hasVideoControl) {
    std::optional<std::pair<int, std::string>> best;
    std::error_code error;
    // Interface directories carry the device's name and a colon, such as "1-2:1.0" under "1-2".
    // The colon keeps out devices behind a hub, such as "1-2.3".
    const std::string prefix = usbDevice.filename().string() + ":";
    for (const auto& entry : fs::directory_iterator(usbDevice, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        bool videoControl = readSysfsNumber<int>(entry.path() / "bInterfaceClass", 16) == 0x0E &&
                            readSysfsNumber<int>(entry.path() / "bInterfaceSubClass", 16) == 0x01;
        if (!videoControl) {
            continue;
        }
        hasVideoControl = true;
        // A separate error code, since an interface without a video4linux directory is normal: the
        // iterator is then empty and the outer loop goes on.
        std::error_code nodesError;
        for (const auto& node : fs::directory_iterator(entry.path() / "video4linux", nodesError)) {
            int index = readSysfsNumber<int>(node.path() / "index", 10).value_or(0);
            // Pairs compare by index first and by name second, so video2 with index 0 is chosen
            // over video1 with index 1. A node without a readable index counts as 0.
            auto candidate = std::pair(index, node.path().filename().string());
            if (!best || candidate < *best) {
                best = candidate;
            }
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->second;
}

}  // namespace

std::string UVCDeviceInfo::avFoundationUniqueID() const {
    return usbCaptureDeviceUniqueID(busNumber, devpath, vendorID, productID);
}

std::string UVCDeviceInfo::stableIdentity() const {
    auto digest = sha256(avFoundationUniqueID());
    return "usb-" + hexString(std::span<const std::uint8_t>(digest.data(), 8));
}

UVCDeviceEnumerator::UVCDeviceEnumerator(fs::path sysfsRoot, fs::path devRoot,
                                         std::shared_ptr<V4L2DeviceOpener> opener)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), opener_(std::move(opener)) {}

const UVCDeviceEnumerator& UVCDeviceEnumerator::system() {
    // Built on the first call and shared after that; the language makes this initialisation
    // thread-safe.
    static const UVCDeviceEnumerator enumerator("/sys", "/dev", V4L2DeviceOpener::system());
    return enumerator;
}

std::vector<std::uint8_t> UVCDeviceEnumerator::activeConfiguration(
    const std::vector<std::uint8_t>& descriptors, int configurationValue) {
    constexpr std::size_t deviceDescriptorLength = 18;
    if (descriptors.size() < deviceDescriptorLength) {
        return {};
    }
    std::size_t offset = deviceDescriptorLength;
    // A configuration descriptor is 9 bytes long, and a shorter tail cannot hold one. The offset
    // never passes the end, because available is capped below, so the subtraction cannot wrap.
    while (descriptors.size() - offset >= 9) {
        const std::uint8_t* c = descriptors.data() + offset;
        // wTotalLength, low byte first: 22 01 gives 0x0122, or 290 bytes, covering the
        // configuration and all descriptors that belong to it.
        const std::size_t total = std::size_t(c[2]) | std::size_t(c[3]) << 8;
        // Type 0x02 marks a configuration descriptor. A total under 9 would not cover the
        // descriptor itself, and 0 would never move the offset on.
        if (c[1] != 0x02 || total < 9) {
            return {};
        }
        // When the data ends early, the last configuration is returned as far as it goes, and the
        // parser stops at the cut.
        const std::size_t available = std::min(total, descriptors.size() - offset);
        // Byte 5 is bConfigurationValue, the number sysfs reports for the active configuration. It
        // is not a position in the file.
        if (c[5] == configurationValue) {
            return std::vector<std::uint8_t>(c, c + available);
        }
        offset += available;
    }
    return {};
}

std::vector<UVCDeviceInfo> UVCDeviceEnumerator::devices() const {
    std::vector<UVCDeviceInfo> result;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(sysfsRoot_ / "bus" / "usb" / "devices", error)) {
        // Entries here are links into the device tree. One that no longer resolves, as when a
        // camera is unplugged during the scan, is skipped.
        const fs::path device = fs::canonical(entry.path(), error);
        if (error) {
            error.clear();
            continue;
        }
        auto vendor = readSysfsNumber<std::uint16_t>(device / "idVendor", 16);
        auto product = readSysfsNumber<std::uint16_t>(device / "idProduct", 16);
        auto bus = readSysfsNumber<int>(device / "busnum", 10);
        auto devpath = readSysfsAttribute(device / "devpath");
        if (!vendor || !product || !bus || !devpath) {
            continue;  // interfaces, or a device without its attributes
        }
        bool hasVideoControl = false;
        auto node = captureNode(device, hasVideoControl);
        if (!hasVideoControl || !node) {
            continue;
        }
        auto configuration = readSysfsNumber<int>(device / "bConfigurationValue", 10);
        if (!configuration) {
            continue;  // not configured
        }
        auto layout = UVCDescriptorParser::firstLayout(
            activeConfiguration(readBytes(device / "descriptors"), *configuration));
        if (!layout) {
            continue;
        }
        UVCDeviceInfo info;
        info.locationID = usbLocationID(*bus, *devpath).value_or(0);
        info.vendorID = *vendor;
        info.productID = *product;
        auto name = readSysfsAttribute(device / "product");
        info.name = name && !name->empty() ? *name : "USB Camera";
        info.layout = *layout;
        info.busNumber = *bus;
        info.devpath = *devpath;
        info.devicePath = (devRoot_ / *node).string();
        result.push_back(std::move(info));
    }
    // Directory order is unspecified, so sorting gives callers a repeatable list. Devices without
    // a location ID all share 0 and are told apart by bus, then by port path compared as text,
    // where "1.10" comes before "1.2".
    std::sort(result.begin(), result.end(), [](const UVCDeviceInfo& a, const UVCDeviceInfo& b) {
        return std::tie(a.locationID, a.busNumber, a.devpath) <
               std::tie(b.locationID, b.busNumber, b.devpath);
    });
    return result;
}

UVCResult<std::unique_ptr<UVCCamera>> UVCDeviceEnumerator::openCamera(
    const UVCDeviceInfo& device) const {
    auto transport = V4L2UVCTransport::open(*opener_, device.devicePath, device.layout);
    if (!transport) {
        // The transport's error is passed on unchanged, so a busy node still reaches the caller as
        // exclusiveAccess.
        return std::unexpected(transport.error());
    }
    return std::make_unique<UVCCamera>(std::move(*transport), device.layout);
}

UVCResult<std::unique_ptr<UVCCamera>> UVCDeviceEnumerator::openCamera(
    std::uint32_t locationID) const {
    // Scans again on each call, so a camera that has since been unplugged gives deviceNotFound. If
    // several devices share the location, the first in sorted order is opened.
    for (const auto& device : devices()) {
        if (device.locationID == locationID) {
            return openCamera(device);
        }
    }
    return std::unexpected(UVCError::deviceNotFound(locationID));
}

}  // namespace lumetra
