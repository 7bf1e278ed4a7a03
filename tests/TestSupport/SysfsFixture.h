#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumetra::testing {

// A tree laid out like sysfs, with its symlinks: USB devices under a PCI host controller,
// their interfaces and video nodes, /sys/class/video4linux and /sys/bus/usb/devices.
class SysfsFixture {
public:
    explicit SysfsFixture(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // A USB device (and its bus's root hub); speed in Mb/s as sysfs writes it ("480").
    std::filesystem::path addUSBDevice(int bus, const std::string& devpath, std::uint16_t vendor,
                                       std::uint16_t product, const std::string& speed,
                                       const std::string& removable = "removable");
    // A video node on an interface of that device.
    void addVideoNode(const std::string& node, const std::filesystem::path& usbDevice,
                      int interfaceNumber, int index, const std::string& name);
    // A video node of a PCI device (a capture card).
    void addPCIVideoNode(const std::string& node, const std::string& pciAddress, int index,
                         const std::string& name);
    void removeVideoNode(const std::string& node);

private:
    void linkNode(const std::string& node, const std::filesystem::path& parent, int index,
                  const std::string& name);

    std::filesystem::path root_;
};

}  // namespace lumetra::testing
