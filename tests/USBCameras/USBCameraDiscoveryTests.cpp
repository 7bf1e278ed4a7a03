/*
 * Lists cameras from a made-up sysfs tree and fake V4L2 devices, then checks how they are named,
 * split and described. The lister joins what sysfs says about a node with the formats the opener
 * reports. USBCameraSource divides the result into external and host cameras and derives
 * identities, and the format policy reads bus positions back out of the unique IDs. The later
 * tests feed formats and names in directly, without a tree.
 */
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Camera/USBDeviceUniqueID.h"
#include "Platform/Crypto/Digest.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SysfsFixture.h"
#include "TestSupport/TempDir.h"
#include "USBCameras/USBCameraSource.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::FakeV4L2Opener;
using testing::makeFakeWebcam;
using testing::SysfsFixture;
namespace Policy = USBCaptureFormatPolicy;

// The lister looks below dir and opens nodes through opener, so both are declared before it. The
// "/dev" paths are only keys into the fake opener; no real device is touched.
struct Room {
    testing::TempDir dir;
    SysfsFixture sysfs{dir / "sys"};
    std::shared_ptr<FakeV4L2Opener> opener = std::make_shared<FakeV4L2Opener>();
    CaptureDeviceLister lister{dir / "sys", "/dev", opener};

    // A webcam with its capture node and, like uvcvideo, a metadata node beside it.
    void webcam(int bus, const std::string& devpath, const std::string& node,
                const std::string& metaNode, const std::string& speed = "480",
                const std::string& removable = "removable", std::uint16_t product = 0x0825) {
        auto device = sysfs.addUSBDevice(bus, devpath, 0x046d, product, speed, removable);
        sysfs.addVideoNode(node, device, 0, 0, "Webcam C270");
        opener->cameras["/dev/" + node] = makeFakeWebcam();
        // An empty name leaves the metadata node out.
        if (!metaNode.empty()) {
            sysfs.addVideoNode(metaNode, device, 0, 1, "Webcam C270");
            opener->cameras["/dev/" + metaNode] = makeFakeWebcam(true);
        }
    }
};

// Rebuilds the identity independently of the code under test: the first 8 of SHA-256's 32 bytes,
// written as 16 hex digits after the prefix.
std::string expectedIdentity(const std::string& uniqueID) {
    auto digest = sha256(uniqueID);
    return "usb-" + hexString(std::span<const std::uint8_t>(digest.data(), 8));
}

TEST(USBCameraDiscovery, AUSB2WebcamIsListedOnceWithItsStableIdentity) {
    Room room;
    room.webcam(1, "2.1", "video0", "video1");
    auto devices = USBCameraSource::discoverExternalDevices(room.lister);
    ASSERT_EQ(devices.size(), 1u) << "the metadata node is not listed";
    const auto& camera = devices[0];
    // The ID joins the location 0x1210000 (bus 1, ports 2 and 1), the vendor 046d and the product
    // 0825. The location is not padded to eight digits, but vendor and product keep their four
    // each.
    EXPECT_EQ(camera.uniqueID, "0x1210000046d0825") << "no leading zeros";
    EXPECT_EQ(camera.uniqueID, usbCaptureDeviceUniqueID(1, "2.1", 0x046d, 0x0825));
    EXPECT_EQ(camera.devicePath, "/dev/video0");
    EXPECT_EQ(USBCameraSource::kind(camera), CameraSourceKind::usb);
    auto identity = USBCameraSource::stableIdentity(camera, CameraSourceKind::usb);
    EXPECT_EQ(identity, expectedIdentity("0x1210000046d0825"));
    // The kind changes only the four-character prefix, and the digest behind it stays the same.
    EXPECT_EQ(USBCameraSource::stableIdentity(camera, CameraSourceKind::macHost).substr(4),
              identity.substr(4));
    auto again = USBCameraSource::discoverExternalDevices(room.lister);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(USBCameraSource::stableIdentity(again[0], CameraSourceKind::usb), identity);

    // Drops the last eight digits, vendor and product, to get the location back.
    EXPECT_EQ(Policy::locationID(camera.uniqueID), 0x1210000u);
    EXPECT_EQ(USBCameraSource::usbSpeed(0x1210000, room.lister), Policy::USBSpeed::high);
    // Port 2.2 of bus 1 is empty in this room, so there is no speed to report.
    EXPECT_EQ(USBCameraSource::usbSpeed(0x1220000, room.lister), std::nullopt);
}

TEST(USBCameraDiscovery, HubSharingSpeedsAndKinds) {
    Room room;
    room.webcam(1, "2.1", "video0", "video1");
    room.webcam(1, "2.2", "video2", "video3", "480", "removable", 0x0826);
    // A port of its own on bus 2 at 5000 Mbit/s, so it must not count as sharing the USB 2.0 hub.
    room.webcam(2, "1", "video4", "", "5000", "removable", 0x0827);
    room.webcam(1, "5", "video5", "", "480", "fixed", 0x0828);
    room.sysfs.addPCIVideoNode("video6", "0000:03:00.0", 0, "Capture Card");
    room.opener->cameras["/dev/video6"] = makeFakeWebcam();

    auto external = USBCameraSource::discoverExternalDevices(room.lister);
    // The three on removable ports; the fixed camera and the PCI card go to the host list below.
    ASSERT_EQ(external.size(), 3u);
    std::map<std::string, Policy::HubMember> members;
    for (const auto& device : external) {
        auto location = Policy::locationID(device.uniqueID);
        ASSERT_TRUE(location) << device.uniqueID;
        members[device.uniqueID] = {*location, USBCameraSource::usbSpeed(*location, room.lister)};
    }
    EXPECT_EQ(members.at("0x2100000046d0827").speed, Policy::USBSpeed::superSpeed);
    auto sharing = Policy::camerasSharingUSB2Hub(members);
    // The number counts the camera itself, so 2 becomes "1 other camera" in the warning.
    EXPECT_EQ(sharing,
              (std::map<std::string, int>{{"0x1210000046d0825", 2}, {"0x1220000046d0826", 2}}));
    EXPECT_EQ(Policy::sharedHubWarning(sharing.begin()->second),
              "Shares a USB 2.0 hub with 1 other camera: connect cameras to separate ports.");

    auto host = USBCameraSource::discoverMacHostDevices(room.lister);
    ASSERT_EQ(host.size(), 2u);
    // The list is in display order, so "Capture Card" comes before "Webcam C270".
    EXPECT_EQ(host[0].name, "Capture Card");
    EXPECT_EQ(host[0].uniqueID, "pci-0000:03:00.0#0");
    EXPECT_EQ(host[1].uniqueID, "0x1500000046d0828") << "a fixed port keeps its USB identity";
    for (const auto& device : host) {
        EXPECT_EQ(USBCameraSource::kind(device), CameraSourceKind::macHost);
        EXPECT_TRUE(
            USBCameraSource::stableIdentity(device, CameraSourceKind::macHost).starts_with("mac-"));
    }
}

TEST(USBCameraDiscovery, PathsThatDoNotFitInfraredNodesAndOtherPorts) {
    Room room;
    // A port has one hex digit in the location, so 16 does not fit and the ID falls back to the
    // textual form with bus and path.
    room.webcam(1, "16", "video0", "");
    auto device = room.sysfs.addUSBDevice(1, "3", 0x046d, 0x0825, "480");
    room.sysfs.addVideoNode("video2", device, 0, 0, "Webcam C270");
    // A second capture node on the same USB device needs an ID of its own, which the #2 suffix
    // supplies.
    room.sysfs.addVideoNode("video4", device, 2, 2, "Webcam C270 IR");
    room.opener->cameras["/dev/video2"] = makeFakeWebcam();
    room.opener->cameras["/dev/video4"] = makeFakeWebcam();

    std::vector<std::string> ids;
    for (const auto& d : room.lister.devices()) {
        ids.push_back(d.uniqueID);
    }
    // Sorted because this test does not depend on the order in which the lister finds nodes.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"0x1300000046d0825", "0x1300000046d0825#2",
                                             "usb:1-16:046d0825"}));
    EXPECT_EQ(Policy::locationID("usb:1-16:046d0825"), std::nullopt);
    // Same model on another port: the location is part of the ID, so moving a camera gives it a
    // new identity.
    EXPECT_NE(USBCameraSource::stableIdentity("0x1300000046d0825", CameraSourceKind::usb),
              USBCameraSource::stableIdentity("0x1400000046d0825", CameraSourceKind::usb));
    // The bus fills the top byte and each port one hex digit from the left: bus 1 with 2.1.3 gives
    // 0x01, 2, 1, 3 and then zeros.
    EXPECT_EQ(usbLocationID(1, "2.1.3"), 0x1213000u);
    // Only six digits remain below the bus byte, so a seventh port has no place. Bus 300 below
    // exceeds one byte.
    EXPECT_EQ(usbLocationID(1, "1.2.3.4.5.6.7"), std::nullopt);
    EXPECT_EQ(usbLocationID(300, "1"), std::nullopt);
}

TEST(USBCameraDiscovery, NodesWithoutAConvertibleFormatAreLeftOutWithOneLogLine) {
    Room room;
    auto device = room.sysfs.addUSBDevice(1, "4", 0x1234, 0x5678, "480");
    room.sysfs.addVideoNode("video0", device, 0, 0, "Depth Camera");
    auto depth = std::make_shared<testing::FakeV4L2Camera>();
    depth->formats = {{v4l2FourCC('Z', '1', '6', ' '), {{false, 640, 480}}, {}}};
    room.opener->cameras["/dev/video0"] = depth;
    // Must exist before devices() runs, since the line is logged during the scan.
    testing::LogCapture log;
    EXPECT_TRUE(room.lister.devices().empty());
    EXPECT_EQ(log.count(LogCategory::media, "no format we can convert"), 1u);
}

TEST(USBCameraDiscovery, DescriptorsRangesAndCaptureOptions) {
    // Stepwise sizes offer their largest and the common sizes inside; stepwise intervals
    // become min/max ranges.
    auto camera = std::make_shared<testing::FakeV4L2Camera>();
    // The stepwise entry gives the smallest size, the largest size and the steps. It yields four
    // sizes, and with the single UYVY size the total is five. The interval list belongs to
    // 2592x1944 alone.
    camera->formats = {
        {v4l2PixelFormatNV12,
         {{true, 160, 120, 2592, 1944, 16, 8}},
         {{{2592, 1944}, {{true, {1, 15}, {1, 1}}}}}},
        {v4l2PixelFormatUYVY, {{false, 320, 180}}, {}},
    };
    FakeV4L2Opener opener;
    opener.cameras["/dev/video0"] = camera;
    auto device = opener.open("/dev/video0");
    ASSERT_TRUE(device);
    CaptureDevice capture;
    capture.formats = CaptureDeviceLister::convertibleFormats(**device);
    ASSERT_EQ(capture.formats.size(), 5u);
    auto descriptors = USBCameraSource::descriptors(capture);
    ASSERT_EQ(descriptors.size(), 5u);
    EXPECT_EQ(descriptors[0].width, 2592);
    EXPECT_EQ(descriptors[1].width, 1920);
    EXPECT_EQ(descriptors[3].height, 480);
    EXPECT_EQ(descriptors[0].subType, Policy::Descriptor::fourCC("420v"));
    EXPECT_EQ(descriptors[4].subType, Policy::Descriptor::fourCC("2vuy"));
    ASSERT_EQ(descriptors[0].frameRateRanges.size(), 1u);
    const auto& range = descriptors[0].frameRateRanges[0];
    EXPECT_DOUBLE_EQ(range.min, 1);
    // Intervals are the inverse of rates: the shortest, 1/15 s, gives the maximum of 15, and the
    // longest, 1 s, the minimum of 1.
    EXPECT_DOUBLE_EQ(range.max, 15);
    EXPECT_EQ(range.minDuration, (RationalTime{1, 15}));
    // No intervals were given for 1920x1080, so it is assumed to reach 30.
    EXPECT_DOUBLE_EQ(descriptors[1].frameRateRanges[0].max, 30);
    EXPECT_EQ(USBCameraSource::subType(v4l2PixelFormatJPEG), Policy::Descriptor::fourCC("jpeg"));

    auto options = [](std::vector<std::pair<int, int>> sizes) {
        CaptureDevice d;
        for (auto [w, h] : sizes) {
            d.formats.push_back({v4l2PixelFormatMJPEG, std::uint32_t(w), std::uint32_t(h), {}});
        }
        std::vector<std::string> labels;
        for (const auto& o : USBCameraSource::captureOptions(d)) {
            labels.push_back(o.label);
        }
        return labels;
    };
    // Repeated sizes are merged and 320x180 is dropped as too small.
    EXPECT_EQ(options({{1920, 1080}, {1920, 1080}, {1280, 720}, {640, 480}, {320, 180}}),
              (std::vector<std::string>{"1920x1080", "1280x720", "640x480"}));
    // Height decides before width: 768 leads although 1280x720 has more pixels, and the two
    // 720-line sizes then go by width.
    EXPECT_EQ(options({{960, 720}, {1280, 720}, {1024, 768}}),
              (std::vector<std::string>{"1024x768", "1280x720", "960x720"}));
    std::vector<std::pair<int, int>> many;
    for (int i = 0; i < 20; ++i) {
        many.emplace_back(400 + i, 300 + i);
    }
    auto sixteen = options(many);
    ASSERT_EQ(sixteen.size(), 16u);
    // The largest size was added last, so its place in front shows that the list is sorted before
    // it is cut to 16. Cutting first would leave 415x315 at the top.
    EXPECT_EQ(sixteen.front(), "419x319");
    EXPECT_TRUE(options({}).empty());
}

TEST(USBCameraDiscovery, DisplayOrderGroupsNamesCaseInsensitivelyAndTiesByUniqueID) {
    auto device = [](std::string name, std::string id) {
        CaptureDevice d;
        d.name = std::move(name);
        d.uniqueID = std::move(id);
        return d;
    };
    std::vector<CaptureDevice> devices{device("Cam B", "1"), device("cam a", "2"),
                                       device("Cam A", "3"), device("Same", "9"),
                                       device("Same", "4")};
    USBCameraSource::sortForDisplay(devices);
    std::vector<std::string> ids;
    for (const auto& d : devices) {
        ids.push_back(d.uniqueID);
    }
    // "cam a" and "Cam A" tie when case is ignored, so their IDs 2 and 3 decide. Comparing bytes
    // would have put "cam a" last, after both "Same" entries.
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "1", "4", "9"}));
}

}  // namespace
}  // namespace lumetra
