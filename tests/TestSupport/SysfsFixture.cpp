/*
 * Builds a directory tree of small text files and symlinks under a root folder, so that code
 * reading sysfs can be pointed at invented hardware. Real directories live under devices/, while
 * class/video4linux and bus/usb/devices hold only relative links into it. A USB device has to be
 * added first, because the path returned for it is what the video node and descriptor calls build
 * on. Both kinds of video node end in the same linking step. The two static builders make raw
 * descriptor bytes and touch no files; their result is meant to be handed to the descriptor
 * writer.
 */
#include "TestSupport/SysfsFixture.h"

#include <fmt/format.h>

#include <fstream>

namespace lumetra::testing {

namespace fs = std::filesystem;

namespace {

// Replaces any earlier content and ends the text with a line feed, so an empty text still leaves a
// file holding one line feed. Missing parent folders are made on the way, which is how the device
// and interface directories come into being.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the caller goes on.
    std::ofstream(path) << text << "\n";
}

}  // namespace

// Both link folders exist from the start: a fixture without devices can be listed as empty, and
// the symlinks made later have a folder to go into.
SysfsFixture::SysfsFixture(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "class" / "video4linux");
    fs::create_directories(root_ / "bus" / "usb" / "devices");
}

// Bus 1 with devpath "2.3" gives the directory usb1/1-2.3 and a link of the same name. The device
// sits directly below the root hub even when its devpath has several parts. Adding the same bus
// and devpath twice throws, since the link already exists.
fs::path SysfsFixture::addUSBDevice(int bus, const std::string& devpath, std::uint16_t vendor,
                                    std::uint16_t product, const std::string& speed,
                                    const std::string& removable) {
    fs::path controller = root_ / "devices" / "pci0000:00" / "0000:00:14.0";
    fs::path hub = controller / fmt::format("usb{}", bus);
    // Devices on one bus share the root hub. Without this check the second device would fail on
    // creating a link that is already there.
    if (!fs::exists(hub)) {
        write(hub / "busnum", std::to_string(bus));
        write(hub / "devpath", "0");
        write(hub / "speed", "480");
        // A relative link target is resolved from the folder holding the link, so that folder is
        // the base. For bus 1 it reads ../../../devices/pci0000:00/0000:00:14.0/usb1.
        fs::create_directory_symlink(fs::relative(hub, root_ / "bus" / "usb" / "devices"),
                                     root_ / "bus" / "usb" / "devices" / hub.filename());
    }
    std::string name = fmt::format("{}-{}", bus, devpath);
    fs::path device = hub / name;
    write(device / "busnum", std::to_string(bus));
    write(device / "devpath", devpath);
    // Four lowercase hex digits without a prefix, padded with zeros: 0x46d is written as "046d".
    write(device / "idVendor", fmt::format("{:04x}", vendor));
    write(device / "idProduct", fmt::format("{:04x}", product));
    write(device / "speed", speed);
    write(device / "removable", removable);
    fs::create_directory_symlink(fs::relative(device, root_ / "bus" / "usb" / "devices"),
                                 root_ / "bus" / "usb" / "devices" / name);
    return device;
}

// The interface directory is named after the device's own directory, so usbDevice must be a path
// such as addUSBDevice returns: "1-2" and interface 0 give "1-2:1.0". Several nodes may share an
// interface; its attribute files are then rewritten with the same values.
void SysfsFixture::addVideoNode(const std::string& node, const fs::path& usbDevice,
                                int interfaceNumber, int index, const std::string& name) {
    fs::path interface =
        usbDevice / fmt::format("{}:1.{}", usbDevice.filename().string(), interfaceNumber);
    // The directory name has the number in decimal, this file in two hex digits: interface 10 is
    // "1-2:1.10" but "0a" here.
    write(interface / "bInterfaceNumber", fmt::format("{:02x}", interfaceNumber));
    write(interface / "bInterfaceClass", "0e");
    write(interface / "bInterfaceSubClass", "01");
    linkNode(node, interface, index, name);
}

// The node hangs directly on the PCI device's directory, with no interface level and no USB
// attribute files in between.
void SysfsFixture::addPCIVideoNode(const std::string& node, const std::string& pciAddress,
                                   int index, const std::string& name) {
    fs::path device = root_ / "devices" / "pci0000:00" / pciAddress;
    write(device / "vendor", "0x1234");
    linkNode(node, device, index, name);
}

// Node names must be unique across the whole fixture, because class/video4linux has one link for
// each; a repeated name makes the symlink creation throw.
void SysfsFixture::linkNode(const std::string& node, const fs::path& parent, int index,
                            const std::string& name) {
    fs::path nodeDir = parent / "video4linux" / node;
    // Writing the attributes first also creates nodeDir, which has to exist before a link can be
    // placed in it.
    write(nodeDir / "name", name);
    write(nodeDir / "index", std::to_string(index));
    // Resolves to "../..", from the node up past its video4linux folder to the interface or PCI
    // device that owns it.
    fs::create_directory_symlink(fs::relative(parent, nodeDir), nodeDir / "device");
    fs::create_directory_symlink(fs::relative(nodeDir, root_ / "class" / "video4linux"),
                                 root_ / "class" / "video4linux" / node);
}

// Takes away the node but leaves its interface or device directory, as when a driver lets go of
// hardware that is still plugged in. An unknown node throws, because canonical needs an existing
// path.
void SysfsFixture::removeVideoNode(const std::string& node) {
    fs::path link = root_ / "class" / "video4linux" / node;
    // The target has to be resolved while the link still exists.
    fs::path target = fs::canonical(link);
    fs::remove(link);
    // remove_all does not follow symlinks, so the node's "device" link is deleted without touching
    // the device it points to.
    fs::remove_all(target);
}

// The device directory must already exist, since the descriptors are written without creating
// parents. An empty product leaves any earlier product file as it was.
void SysfsFixture::setDescriptors(const fs::path& usbDevice,
                                  const std::vector<std::uint8_t>& descriptors,
                                  int activeConfiguration, const std::string& product) {
    // Written as raw binary rather than through write(), whose added line feed would become a
    // stray byte after the last descriptor.
    std::ofstream(usbDevice / "descriptors", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptors.data()),
               std::streamsize(descriptors.size()));
    write(usbDevice / "bConfigurationValue",
          activeConfiguration ? std::to_string(activeConfiguration) : "");
    if (!product.empty()) {
        write(usbDevice / "product", product);
    }
}

// The first 18 bytes (0x12) are the device descriptor, and each configuration set is appended
// unchanged, in the order given. The count goes into a single byte, so it holds at most 255
// configurations.
std::vector<std::uint8_t> SysfsFixture::usbDescriptors(
    std::uint16_t vendor, std::uint16_t product,
    const std::vector<std::vector<std::uint8_t>>& configurations) {
    // USB stores 16-bit values low byte first: vendor 0x046d becomes 6d 04.
    std::vector<std::uint8_t> bytes = {0x12,
                                       0x01,
                                       0x00,
                                       0x02,
                                       0xEF,
                                       0x02,
                                       0x01,
                                       0x40,
                                       std::uint8_t(vendor & 0xff),
                                       std::uint8_t(vendor >> 8),
                                       std::uint8_t(product & 0xff),
                                       std::uint8_t(product >> 8),
                                       0x10,
                                       0x00,
                                       0x00,
                                       0x02,
                                       0x01,
                                       std::uint8_t(configurations.size())};
    for (const auto& configuration : configurations) {
        bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    }
    return bytes;
}

// Only the low 16 bits of each control mask are kept, low byte first: 0x0301 is stored as 01 03.
// The configuration value is cut to one byte.
std::vector<std::uint8_t> SysfsFixture::uvcConfiguration(int configurationValue,
                                                         std::uint32_t cameraControls,
                                                         std::uint32_t processingControls) {
    auto lo = [](std::uint32_t v) { return std::uint8_t(v & 0xff); };
    auto hi = [](std::uint32_t v) { return std::uint8_t((v >> 8) & 0xff); };
    // Each descriptor begins with its own length, so adding or dropping a byte inside one means
    // changing that length too; otherwise a parser stepping from length to length loses its place.
    std::vector<std::uint8_t> bytes = {0x09,
                                       0x02,
                                       0x00,
                                       0x00,
                                       0x02,
                                       std::uint8_t(configurationValue),
                                       0x00,
                                       0x80,
                                       0xFA,
                                       0x08,
                                       0x0B,
                                       0x00,
                                       0x02,
                                       0x0E,
                                       0x03,
                                       0x00,
                                       0x00,
                                       0x09,
                                       0x04,
                                       0x00,
                                       0x00,
                                       0x01,
                                       0x0E,
                                       0x01,
                                       0x00,
                                       0x00,
                                       0x0D,
                                       0x24,
                                       0x01,
                                       0x10,
                                       0x01,
                                       0x4D,
                                       0x00,
                                       0x00,
                                       0x6C,
                                       0xDC,
                                       0x02,
                                       0x01,
                                       0x01,
                                       0x11,
                                       0x24,
                                       0x02,
                                       0x01,
                                       0x01,
                                       0x02,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x02,
                                       lo(cameraControls),
                                       hi(cameraControls),
                                       0x0B,
                                       0x24,
                                       0x05,
                                       0x02,
                                       0x01,
                                       0x00,
                                       0x40,
                                       0x02,
                                       lo(processingControls),
                                       hi(processingControls),
                                       0x00,
                                       0x07,
                                       0x05,
                                       0x83,
                                       0x03,
                                       0x10,
                                       0x00,
                                       0x06,  // interrupt endpoint
                                       0x09,
                                       0x04,
                                       0x01,
                                       0x00,
                                       0x00,
                                       0x0E,
                                       0x02,
                                       0x00,
                                       0x00,
                                       0x0E,
                                       0x24,
                                       0x01,
                                       0x01,
                                       0x4D,
                                       0x00,
                                       0x81,
                                       0x00,
                                       0x02,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x01,
                                       0x00};
    // The total length covers the whole set, so it can be filled in only once the list is
    // complete. The 97 bytes here give 0x61 and 0x00.
    bytes[2] = lo(std::uint32_t(bytes.size()));
    bytes[3] = hi(std::uint32_t(bytes.size()));
    return bytes;
}

}  // namespace lumetra::testing
