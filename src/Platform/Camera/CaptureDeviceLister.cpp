/*
 * Lists the video capture nodes found in sysfs, with the formats the program can convert and an ID
 * for each. devices() reads each node's attributes, opens it to ask for its capabilities and
 * formats, then sorts the nodes so that those of one USB device lie side by side. The later steps,
 * dropping unopenable companions and marking secondary nodes in their IDs, rely on that order. No
 * results are kept between calls, so every lookup scans again.
 */
#include "Platform/Camera/CaptureDeviceLister.h"

#include "Platform/Camera/SysfsAttribute.h"
#include "Platform/Camera/USBDeviceUniqueID.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// What udev's path_id names a node that is not on USB: its PCI function or platform device.
std::string idPath(const fs::path& devicePath) {
    // The whole path component must match, so a root such as "pci0000:00" does not count. The path
    // runs from the root down, and the last match is the function nearest the device:
    // ".../0000:00:1c.0/0000:03:00.0/..." gives "pci-0000:03:00.0".
    static const std::regex pci(R"([0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-9a-f])");
    std::string last;
    for (const auto& part : devicePath) {
        if (std::regex_match(part.string(), pci)) {
            last = "pci-" + part.string();
        }
    }
    if (!last.empty()) {
        return last;
    }
    return "platform-" + devicePath.filename().string();
}

// The lookup is by exact text: "480" gives 2, "10000" and "20000" both give 4, and a speed not in
// the table gives none.
std::optional<int> speedRaw(const std::string& megabits) {
    static const std::map<std::string, int> speeds{{"1.5", 0},  {"12", 1},    {"480", 2},
                                                   {"5000", 3}, {"10000", 4}, {"20000", 4}};
    auto it = speeds.find(megabits);
    return it == speeds.end() ? std::nullopt : std::optional(it->second);
}

// A device together with the sysfs facts that sorting and ID making need but the result does not
// carry.
struct Node {
    CaptureDevice device;
    fs::path usbDevice;  // empty off USB
    int interfaceNumber = 0;
    fs::path devicePath;
};

}  // namespace

CaptureDeviceLister::CaptureDeviceLister(fs::path sysfsRoot, fs::path devRoot,
                                         std::shared_ptr<V4L2DeviceOpener> opener)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), opener_(std::move(opener)) {}

std::shared_ptr<CaptureDeviceLister> CaptureDeviceLister::system() {
    // Made on the first call and shared by all later callers.
    static auto lister =
        std::make_shared<CaptureDeviceLister>("/sys", "/dev", V4L2DeviceOpener::system());
    return lister;
}

bool CaptureDeviceLister::isConvertible(std::uint32_t pixelFormat) {
    return pixelFormat == v4l2PixelFormatMJPEG || pixelFormat == v4l2PixelFormatJPEG ||
           pixelFormat == v4l2PixelFormatYUYV || pixelFormat == v4l2PixelFormatUYVY ||
           pixelFormat == v4l2PixelFormatNV12;
}

// A failed format query gives an empty list, and a failed size query skips just that format. If
// only the intervals cannot be read, the size is still listed, without any.
std::vector<CaptureDeviceFormat> CaptureDeviceLister::convertibleFormats(V4L2Device& device) {
    std::vector<CaptureDeviceFormat> result;
    auto formats = device.enumerateFormats();
    if (!formats) {
        return result;
    }
    for (auto pixelFormat : *formats) {
        if (!isConvertible(pixelFormat)) {
            continue;
        }
        auto sizes = device.enumerateFrameSizes(pixelFormat);
        if (!sizes) {
            continue;
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> concrete;
        for (const auto& size : *sizes) {
            if (!size.stepwise) {
                concrete.emplace_back(size.width, size.height);
                continue;
            }
            // The largest size, then the common ones that lie on the grid inside it.
            concrete.emplace_back(size.maxWidth, size.maxHeight);
            for (auto [w, h] :
                 {std::pair<std::uint32_t, std::uint32_t>{1920, 1080}, {1280, 720}, {640, 480}}) {
                // For a stepwise range, width and height are the minimum. Testing them first keeps
                // the unsigned subtractions from wrapping, and a step of 0 counts as 1 to avoid
                // dividing by zero. With 160x120 to 1920x1080 in steps of 16x8, 1280x720 fits
                // (1120 / 16 = 70, 600 / 8 = 75), while 1920x1080 fails the strict comparison and
                // is not listed twice.
                bool inside = w >= size.width && w < size.maxWidth && h >= size.height &&
                              h < size.maxHeight &&
                              (w - size.width) % std::max(1u, size.stepWidth) == 0 &&
                              (h - size.height) % std::max(1u, size.stepHeight) == 0;
                if (inside) {
                    concrete.emplace_back(w, h);
                }
            }
        }
        for (auto [w, h] : concrete) {
            auto intervals = device.enumerateFrameIntervals(pixelFormat, w, h);
            result.push_back(
                {pixelFormat, w, h, intervals ? *intervals : std::vector<V4L2FrameInterval>{}});
        }
    }
    return result;
}

std::vector<CaptureDevice> CaptureDeviceLister::devices() const {
    std::vector<Node> nodes;
    std::error_code error;
    fs::directory_iterator entries(sysfsRoot_ / "class" / "video4linux", error);
    // Without the class directory there are simply no devices.
    if (error) {
        return {};
    }
    for (const auto& entry : entries) {
        Node node;
        std::string nodeName = entry.path().filename().string();
        node.device.devicePath = (devRoot_ / nodeName).string();
        node.device.name = readSysfsAttribute(entry.path() / "name").value_or(nodeName);
        node.device.v4l2Index = readSysfsNumber<int>(entry.path() / "index").value_or(0);
        // "device" is a symbolic link; its parent directory means something only once it is
        // resolved. A node whose link does not resolve, perhaps because it was just unplugged, is
        // skipped.
        node.devicePath = fs::canonical(entry.path() / "device", error);
        if (error) {
            continue;
        }
        auto interfaceNumber = readSysfsNumber<int>(node.devicePath / "bInterfaceNumber", 16);
        // On USB the resolved path is the interface, such as ".../1-2/1-2:1.0", and its parent is
        // the device that holds the IDs. All three numbers must be readable for the node to count
        // as USB.
        fs::path usb = node.devicePath.parent_path();
        auto vendor = readSysfsNumber<std::uint16_t>(usb / "idVendor", 16);
        auto product = readSysfsNumber<std::uint16_t>(usb / "idProduct", 16);
        if (interfaceNumber && vendor && product) {
            node.usbDevice = usb;
            node.interfaceNumber = *interfaceNumber;
            node.device.onUSB = true;
            node.device.vendorID = *vendor;
            node.device.productID = *product;
            node.device.fixedPort = readSysfsAttribute(usb / "removable") == "fixed";
        }
        auto opened = opener_->open(node.device.devicePath);
        if (!opened) {
            // Listed all the same, so that its camera can say why it stays offline.
            Log::media.info("[CaptureDeviceLister] {}: cannot open ({})", node.device.devicePath,
                            opened.error().description());
            node.device.openError = opened.error().description();
            node.device.openErrorCode = opened.error().code;
            // Kept without the capability and format checks below, which need an open device.
            nodes.push_back(std::move(node));
            continue;
        }
        auto capability = (*opened)->queryCapability();
        if (!capability || !capability->videoCapture || !capability->streaming) {
            continue;  // metadata nodes, output nodes
        }
        node.device.formats = convertibleFormats(**opened);
        if (node.device.formats.empty()) {
            Log::media.notice("[CaptureDeviceLister] {} ({}): no format we can convert; not listed",
                              node.device.devicePath, node.device.name);
            continue;
        }
        nodes.push_back(std::move(node));
    }
    // A second capture node of one USB device gets its interface number appended.
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        // Nodes off USB have an empty device path, so they come first, ordered by index.
        return std::tie(a.usbDevice, a.interfaceNumber, a.device.v4l2Index) <
               std::tie(b.usbDevice, b.interfaceNumber, b.device.v4l2Index);
    });
    // A node that cannot be opened may be the metadata node beside a capture node: keep only
    // the first node of such a device.
    std::vector<Node> kept;
    for (auto& node : nodes) {
        // Comparing with the last kept node is enough, because nodes of one device are adjacent.
        // If both nodes of a camera fail to open, the first stays and the second goes. The USB
        // test matters: nodes off USB all share the empty path and would otherwise hide one
        // another.
        bool shadowed = node.device.openError && node.device.onUSB && !kept.empty() &&
                        kept.back().usbDevice == node.usbDevice;
        if (!shadowed) {
            kept.push_back(std::move(node));
        }
    }
    nodes = std::move(kept);
    std::vector<CaptureDevice> result;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto& node = nodes[i];
        if (node.device.onUSB) {
            // Only the device member of the previous node has been moved from, so its usbDevice
            // can still be compared. The first node of a USB device gets the plain ID, and each
            // later one gets its interface number as well.
            bool secondary = i > 0 && nodes[i - 1].usbDevice == node.usbDevice;
            int bus = readSysfsNumber<int>(node.usbDevice / "busnum").value_or(0);
            std::string devpath = readSysfsAttribute(node.usbDevice / "devpath").value_or("");
            node.device.uniqueID = usbCaptureDeviceUniqueID(
                bus, devpath, node.device.vendorID, node.device.productID,
                secondary ? std::optional(node.interfaceNumber) : std::nullopt);
        } else {
            node.device.uniqueID =
                idPath(node.devicePath) + "#" + std::to_string(node.device.v4l2Index);
        }
        result.push_back(std::move(node.device));
    }
    return result;
}

std::optional<CaptureDevice> CaptureDeviceLister::device(const std::string& uniqueID) const {
    // Runs a full scan, which opens every node, so the answer is current but not cheap.
    for (auto& device : devices()) {
        if (device.uniqueID == uniqueID) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<int> CaptureDeviceLister::usbSpeedRaw(std::uint32_t locationID) const {
    std::error_code error;
    fs::directory_iterator entries(sysfsRoot_ / "bus" / "usb" / "devices", error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& entry : entries) {
        auto bus = readSysfsNumber<int>(entry.path() / "busnum");
        auto devpath = readSysfsAttribute(entry.path() / "devpath");
        // Entries lacking either attribute, such as USB interfaces, are passed over.
        if (!bus || !devpath || usbLocationID(*bus, *devpath) != locationID) {
            continue;
        }
        auto speed = readSysfsAttribute(entry.path() / "speed");
        // The first device at the location decides: if its speed is missing or not in the table,
        // the result is none and the search ends.
        return speed ? speedRaw(*speed) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace lumetra
