#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
    // A video node on an interface of that device (a Video Control interface, class 0e
    // subclass 01, as uvcvideo hangs its nodes there).
    void addVideoNode(const std::string& node, const std::filesystem::path& usbDevice,
                      int interfaceNumber, int index, const std::string& name);
    // A video node of a PCI device (a capture card).
    void addPCIVideoNode(const std::string& node, const std::string& pciAddress, int index,
                         const std::string& name);
    void removeVideoNode(const std::string& node);
    // The device's "descriptors" file, its "bConfigurationValue" (empty text when 0: not
    // configured) and, when given, its "product".
    void setDescriptors(const std::filesystem::path& usbDevice,
                        const std::vector<std::uint8_t>& descriptors, int activeConfiguration,
                        const std::string& product = "");
    // A device descriptor followed by the configuration descriptor sets.
    static std::vector<std::uint8_t> usbDescriptors(
        std::uint16_t vendor, std::uint16_t product,
        const std::vector<std::vector<std::uint8_t>>& configurations);
    // A webcam's configuration: Video Control interface 0 (UVC 1.1) with camera terminal 1 and
    // processing unit 2 (two control bytes each side), then streaming interface 1.
    static std::vector<std::uint8_t> uvcConfiguration(int configurationValue,
                                                      std::uint32_t cameraControls = 0x0A,
                                                      std::uint32_t processingControls = 0x0301);

private:
    void linkNode(const std::string& node, const std::filesystem::path& parent, int index,
                  const std::string& name);

    std::filesystem::path root_;
};

}  // namespace lumetra::testing
