#include "TestSupport/SysfsFixture.h"

#include <fmt/format.h>

#include <fstream>

namespace lumetra::testing {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

}  // namespace

SysfsFixture::SysfsFixture(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "class" / "video4linux");
    fs::create_directories(root_ / "bus" / "usb" / "devices");
}

fs::path SysfsFixture::addUSBDevice(int bus, const std::string& devpath, std::uint16_t vendor,
                                    std::uint16_t product, const std::string& speed,
                                    const std::string& removable) {
    fs::path controller = root_ / "devices" / "pci0000:00" / "0000:00:14.0";
    fs::path hub = controller / fmt::format("usb{}", bus);
    if (!fs::exists(hub)) {
        write(hub / "busnum", std::to_string(bus));
        write(hub / "devpath", "0");
        write(hub / "speed", "480");
        fs::create_directory_symlink(fs::relative(hub, root_ / "bus" / "usb" / "devices"),
                                     root_ / "bus" / "usb" / "devices" / hub.filename());
    }
    std::string name = fmt::format("{}-{}", bus, devpath);
    fs::path device = hub / name;
    write(device / "busnum", std::to_string(bus));
    write(device / "devpath", devpath);
    write(device / "idVendor", fmt::format("{:04x}", vendor));
    write(device / "idProduct", fmt::format("{:04x}", product));
    write(device / "speed", speed);
    write(device / "removable", removable);
    fs::create_directory_symlink(fs::relative(device, root_ / "bus" / "usb" / "devices"),
                                 root_ / "bus" / "usb" / "devices" / name);
    return device;
}

void SysfsFixture::addVideoNode(const std::string& node, const fs::path& usbDevice,
                                int interfaceNumber, int index, const std::string& name) {
    fs::path interface =
        usbDevice / fmt::format("{}:1.{}", usbDevice.filename().string(), interfaceNumber);
    write(interface / "bInterfaceNumber", fmt::format("{:02x}", interfaceNumber));
    linkNode(node, interface, index, name);
}

void SysfsFixture::addPCIVideoNode(const std::string& node, const std::string& pciAddress,
                                   int index, const std::string& name) {
    fs::path device = root_ / "devices" / "pci0000:00" / pciAddress;
    write(device / "vendor", "0x1234");
    linkNode(node, device, index, name);
}

void SysfsFixture::linkNode(const std::string& node, const fs::path& parent, int index,
                            const std::string& name) {
    fs::path nodeDir = parent / "video4linux" / node;
    write(nodeDir / "name", name);
    write(nodeDir / "index", std::to_string(index));
    fs::create_directory_symlink(fs::relative(parent, nodeDir), nodeDir / "device");
    fs::create_directory_symlink(fs::relative(nodeDir, root_ / "class" / "video4linux"),
                                 root_ / "class" / "video4linux" / node);
}

void SysfsFixture::removeVideoNode(const std::string& node) {
    fs::path link = root_ / "class" / "video4linux" / node;
    fs::path target = fs::canonical(link);
    fs::remove(link);
    fs::remove_all(target);
}

}  // namespace lumetra::testing
