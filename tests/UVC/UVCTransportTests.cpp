/*
 * Drives UVC controls through V4L2 against fake devices and a fabricated sysfs tree, so no camera
 * is needed. The transport tests open a fake webcam at /dev/video0, send requests through
 * UVCCamera and then look at the fake's control values and recorded calls. The enumerator tests
 * write USB descriptors into the sysfs fixture and check which devices are listed, with which
 * layout and identity. Errors are injected by call name and errno, and the logged text is checked
 * along with the returned error.
 */
#include "Platform/Camera/CaptureDeviceLister.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SysfsFixture.h"
#include "TestSupport/TempDir.h"
#include "USBCameras/USBCameraSource.h"
#include "UVC/UVCDeviceEnumerator.h"
#include "UVC/V4L2UVCTransport.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace lumetra {
namespace {

using testing::FakeV4L2Camera;
using testing::FakeV4L2Opener;

// Interface 0, UVC 1.10, camera terminal 1 and processing unit 2. The terminal mask 0x0A has bits
// 1 and 3, exposure mode and exposure time; the unit mask 0x0301 has bits 0, 8 and 9, which are
// brightness, backlight compensation and gain.
const UVCControlLayout layout{0, 0x0110, 1, 0x0A, 2, 0x0301};

// One fake webcam reachable through one opener. Tests keep the shared pointer to the fake, so they
// can change its controls before open() and inspect them afterwards.
struct Node {
    std::shared_ptr<FakeV4L2Opener> opener = std::make_shared<FakeV4L2Opener>();
    std::shared_ptr<FakeV4L2Camera> fake = testing::makeFakeWebcam();

    Node() {
        testing::addWebcamControls(*fake);
        opener->cameras["/dev/video0"] = fake;
    }
    // The transport and the camera get the same layout: the transport uses it to check the
    // addressed entity and interface, the camera to decide what is supported.
    UVCResult<UVCCamera> open(UVCControlLayout withLayout = layout) {
        auto transport = V4L2UVCTransport::open(*opener, "/dev/video0", withLayout);
        if (!transport) {
            return std::unexpected(transport.error());
        }
        return UVCCamera(std::move(*transport), withLayout);
    }
    // Reads the fake directly, bypassing the transport, so a wrong conversion can't cancel itself
    // out. The control must exist, since the optional is dereferenced unchecked.
    std::int32_t value(std::uint32_t id) const { return *fake->controlValue(id); }
};

TEST(V4L2UVCTransport, EachKindReachesItsV4L2Control) {
    Node node;
    auto camera = node.open();
    ASSERT_TRUE(camera);
    struct Case {
        UVCControlKind kind;
        std::uint32_t id;
        UVCControlRange range;
        std::int64_t current;
        std::int64_t written;
    };
    const Case cases[] = {
        {UVCControlKind::exposureTimeAbsolute,
         V4L2_CID_EXPOSURE_ABSOLUTE,
         {3, 2047, 1, 250},
         250,
         1000},
        {UVCControlKind::gain, V4L2_CID_GAIN, {0, 255, 1, 32}, 32, 200},
        {UVCControlKind::brightness, V4L2_CID_BRIGHTNESS, {-64, 64, 1, 0}, 0, -5},
        {UVCControlKind::backlightCompensation,
         V4L2_CID_BACKLIGHT_COMPENSATION,
         {0, 2, 1, 1},
         1,
         2},
    };
    // The value is checked twice after a write: on the fake, to prove that the right V4L2 control
    // changed, and through get(), to prove that reading converts it back.
    for (const auto& c : cases) {
        EXPECT_EQ(camera->range(c.kind), c.range) << cliName(c.kind);
        EXPECT_EQ(camera->get(c.kind), c.current) << cliName(c.kind);
        ASSERT_TRUE(camera->set(c.kind, c.written)) << cliName(c.kind);
        EXPECT_EQ(node.value(c.id), c.written) << cliName(c.kind);
        EXPECT_EQ(camera->get(c.kind), c.written) << "round trip of " << cliName(c.kind);
    }
    auto calls = node.fake->calls();
    // The sign must survive the two-byte wire form: FB FF has to reach the driver as -5, not as
    // 65531.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "S_CTRL 0x980900 -5"), calls.end());
}

TEST(V4L2UVCTransport, TheExposureMenuStandsForTheModeBits) {
    Node node;  // entries 1 (manual) and 3 (aperture priority), default 3
    auto camera = node.open();
    ASSERT_TRUE(camera);
    // V4L2 numbers the modes as menu entries, UVC as single bits. Entries 1 and 3 become bits 1
    // and 8, so the third field, the mask of offered modes, is 1 | 8 = 0x09, and the default entry
    // 3 becomes 8.
    EXPECT_EQ(camera->range(UVCControlKind::aeMode), (UVCControlRange{1, 8, 0x09, 8}));
    EXPECT_EQ(camera->get(UVCControlKind::aeMode), 8);
    ASSERT_TRUE(camera->set(UVCControlKind::aeMode, UVCAEMode::manual));
    EXPECT_EQ(node.value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(camera->get(UVCControlKind::aeMode), UVCAEMode::manual);
    // The two numberings don't run in the same order: automatic is menu entry 0 but bit 2, manual
    // is entry 1 but bit 1. A plain shift would swap them.
    ASSERT_TRUE(camera->set(UVCControlKind::aeMode, UVCAEMode::automatic));
    EXPECT_EQ(node.value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_AUTO);
    ASSERT_TRUE(camera->set(UVCControlKind::aeMode, UVCAEMode::shutterPriority));
    EXPECT_EQ(node.value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_SHUTTER_PRIORITY);

    // Bit 16 has no menu entry, so the call fails in the transport and the control keeps its last
    // value.
    auto noEntry = camera->set(UVCControlKind::aeMode, 16);
    ASSERT_FALSE(noEntry);
    EXPECT_EQ(noEntry.error().kind, UVCError::Kind::transport);
    EXPECT_EQ(node.value(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_SHUTTER_PRIORITY);

    EXPECT_EQ(V4L2UVCTransport::modeBit(2), UVCAEMode::shutterPriority);
    EXPECT_EQ(V4L2UVCTransport::menuIndex(UVCAEMode::aperturePriority), 3u);
}

TEST(V4L2UVCTransport, SupportsNeedsTheBitAndTheControlOnTheNode) {
    Node node;
    node.fake->controls.erase(V4L2_CID_BACKLIGHT_COMPENSATION);
    node.fake->controls[V4L2_CID_GAIN].info.disabled = true;
    // The layout still announces backlight compensation and gain, so their absence below comes
    // from the node alone.
    auto camera = node.open(UVCControlLayout{0, 0x0110, 1, 0x0A, 2, 0x0301});
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->supports(UVCControlKind::backlightCompensation))
        << "bit 8 set, no control";
    EXPECT_FALSE(camera->supports(UVCControlKind::gain)) << "disabled";
    EXPECT_EQ(camera->supported(),
              (std::set{UVCControlKind::aeMode, UVCControlKind::exposureTimeAbsolute,
                        UVCControlKind::brightness}));
    // Forgetting the calls made while opening lets the empty list below prove that an unsupported
    // control is refused before any request is made.
    node.fake->clearCalls();
    auto gain = camera->get(UVCControlKind::gain);
    ASSERT_FALSE(gain);
    EXPECT_EQ(gain.error(), UVCError::unsupportedControl(UVCControlKind::gain));
    EXPECT_TRUE(node.fake->calls().empty());
}

TEST(V4L2UVCTransport, ErrorsAndClose) {
    testing::LogCapture log;
    {
        Node node;
        // EBUSY on open is reported as exclusive access; other errors, such as EACCES below, keep
        // the system's own text and are logged.
        node.fake->fail("open", EBUSY);
        auto busy = node.open();
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error().description(), "camera is exclusively held by another process");
        node.fake->fail("open", EACCES);
        auto denied = node.open();
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().description(), "cannot open USB device: Permission denied");
        EXPECT_EQ(log.count(LogCategory::uvc, "IOUSBHostDevice init failed: Permission denied"),
                  1u);
    }
    Node node;
    auto camera = node.open();
    ASSERT_TRUE(camera);
    node.fake->fail("S_CTRL", EIO);
    auto failed = camera->set(UVCControlKind::gain, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "USB control request failed: Input/output error");
    // 0x1 is the request code, SET_CUR.
    EXPECT_EQ(log.count(LogCategory::uvc, "control request 0x1 failed: Input/output error"), 1u);
    // An errno of 0 lifts the injected failure, so the failures after close() can't be blamed on
    // it.
    node.fake->fail("S_CTRL", 0);

    camera->close();
    // Closing twice must be harmless. The calls are cleared after it, so that whatever closing
    // itself does isn't counted.
    camera->close();
    node.fake->clearCalls();
    auto closed = camera->get(UVCControlKind::gain);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().description(), "camera handle already closed");
    EXPECT_FALSE(camera->set(UVCControlKind::gain, 1));
    EXPECT_TRUE(node.fake->calls().empty()) << "nothing reaches the device after close";
}

TEST(V4L2UVCTransport, ARequestForAnotherEntityOrInterfaceIsRefused) {
    Node node;
    auto transport = V4L2UVCTransport::open(*node.opener, "/dev/video0", layout);
    ASSERT_TRUE(transport);
    // The index 0x0700 addresses entity 7, which the layout doesn't know; 0x0201 below is the
    // right unit 2 but on interface 1 instead of 0. The transport has to refuse these itself,
    // because V4L2 control calls carry neither number.
    auto wrongUnit = (*transport)->controlRequest(0xA1, 0x81, 0x0400, 0x0700, 2, std::nullopt);
    EXPECT_FALSE(wrongUnit);
    auto wrongInterface = (*transport)->controlRequest(0xA1, 0x81, 0x0400, 0x0201, 2, std::nullopt);
    EXPECT_FALSE(wrongInterface);
    auto gain = (*transport)->controlRequest(0xA1, 0x81, 0x0400, 0x0200, 2, std::nullopt);
    ASSERT_TRUE(gain);
    // The gain of 32 comes back as the two little-endian bytes a USB transfer would have returned.
    EXPECT_EQ(*gain, (std::vector<std::uint8_t>{32, 0}));
}

// A machine with a sysfs tree and fake device nodes, seen by both the capture lister and the UVC
// enumerator. The member order matters: the fixture, the lister and the enumerator are initialized
// from dir and opener, which must be declared before them.
struct Room {
    testing::TempDir dir;
    testing::SysfsFixture sysfs{dir / "sys"};
    std::shared_ptr<FakeV4L2Opener> opener = std::make_shared<FakeV4L2Opener>();
    CaptureDeviceLister lister{dir / "sys", "/dev", opener};
    UVCDeviceEnumerator enumerator{dir / "sys", "/dev", opener};

    // Plugs in one webcam: a USB device in sysfs, its video node and a fake camera behind the
    // node. The product string carries the product ID in decimal, so 0x0825 becomes "HD Webcam
    // 2085". Without descriptors the node can still be opened, but the enumerator has no layout to
    // list.
    std::filesystem::path webcam(int bus, const std::string& devpath, std::uint16_t product,
                                 const std::string& node, bool withDescriptors = true) {
        auto device = sysfs.addUSBDevice(bus, devpath, 0x046d, product, "480");
        sysfs.addVideoNode(node, device, 0, 0, "Webcam");
        auto fake = testing::makeFakeWebcam();
        testing::addWebcamControls(*fake);
        opener->cameras["/dev/" + node] = fake;
        if (withDescriptors) {
            sysfs.setDescriptors(device,
                                 testing::SysfsFixture::usbDescriptors(
                                     0x046d, product, {testing::SysfsFixture::uvcConfiguration(1)}),
                                 1, "HD Webcam " + std::to_string(product));
        }
        return device;
    }
};

TEST(UVCDeviceEnumerator, ListsCamerasByLocationWithTheCaptureSidesIdentity) {
    Room room;
    room.webcam(1, "3", 0x0826, "video2");
    room.webcam(1, "2.1", 0x0825, "video0");
    room.webcam(1, "16", 0x0827, "video4");        // no location ID: the "usb:" form
    room.webcam(2, "1", 0x0828, "video6", false);  // no descriptors: left out
    room.sysfs.addPCIVideoNode("video8", "0000:03:00.0", 0, "Capture Card");

    auto devices = room.enumerator.devices();
    ASSERT_EQ(devices.size(), 3u);
    // The list is sorted by location, not by the order of plugging. Bus 1 with ports 2.1 gives
    // 0x01210000, the bus in the top byte and one hex digit for each port. Port 16 doesn't fit a
    // digit, so that camera has location 0 and comes first.
    EXPECT_EQ(devices[0].locationID, 0u);
    EXPECT_EQ(devices[1].locationID, 0x1210000u);
    EXPECT_EQ(devices[2].locationID, 0x1300000u);
    EXPECT_EQ(devices[1].name, "HD Webcam 2085");
    EXPECT_EQ(devices[1].vendorID, 0x046d);
    EXPECT_EQ(devices[1].productID, 0x0825);
    EXPECT_EQ(devices[1].devicePath, "/dev/video0");
    EXPECT_EQ(devices[1].layout, (UVCControlLayout{0, 0x0110, 1, 0x0A, 2, 0x0301}));
    // The location, vendor and product in hex, joined without separators.
    EXPECT_EQ(devices[1].avFoundationUniqueID(), "0x1210000046d0825");

    // The capture side finds the same devices by its own route. Both sides must arrive at the same
    // stable identity, or a camera's controls could not be matched to its picture.
    auto captured = USBCameraSource::discoverExternalDevices(room.lister);
    std::set<std::string> captureIdentities;
    for (const auto& device : captured) {
        captureIdentities.insert(USBCameraSource::stableIdentity(device, CameraSourceKind::usb));
    }
    for (const auto& device : devices) {
        EXPECT_TRUE(captureIdentities.contains(device.stableIdentity()))
            << device.avFoundationUniqueID();
        EXPECT_EQ(device.stableIdentity().size(), 20u);
    }
    EXPECT_TRUE(devices[0].avFoundationUniqueID().starts_with("usb:"));

    auto camera = room.enumerator.openCamera(0x1300000);
    ASSERT_TRUE(camera);
    EXPECT_EQ((*camera)->get(UVCControlKind::gain), 32);
    auto missing = room.enumerator.openCamera(0x1400000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), UVCError::deviceNotFound(0x1400000));
}

TEST(UVCDeviceEnumerator, FeedsTheActiveConfigurationAndSkipsUnusableDevices) {
    Room room;
    auto device = room.webcam(1, "2", 0x0830, "video0");
    // Two configurations, the second active: its layout is the one listed.
    auto first = testing::SysfsFixture::uvcConfiguration(1, 0x02, 0x0001);
    auto second = testing::SysfsFixture::uvcConfiguration(2, 0x0A, 0x0201);
    room.sysfs.setDescriptors(
        device, testing::SysfsFixture::usbDescriptors(0x046d, 0x0830, {first, second}), 2);
    auto devices = room.enumerator.devices();
    ASSERT_EQ(devices.size(), 1u);
    // 0x0A and 0x0201 come from the second configuration; the first would have given 0x02 and
    // 0x0001.
    EXPECT_EQ(devices[0].layout, (UVCControlLayout{0, 0x0110, 1, 0x0A, 2, 0x0201}));
    EXPECT_EQ(devices[0].name, "HD Webcam 2096") << "the product string stays";

    // A Video Control interface with neither entity: not listed.
    std::vector<std::uint8_t> bare = {0x09, 0x02, 18,   0x00, 0x01, 0x01, 0x00, 0x80, 0xFA,
                                      0x09, 0x04, 0x00, 0x00, 0x00, 0x0E, 0x01, 0x00, 0x00};
    // The total length 18 covers the configuration and a single interface descriptor, so parsing
    // yields a layout without a terminal or unit.
    room.sysfs.setDescriptors(device, testing::SysfsFixture::usbDescriptors(0x046d, 0x0830, {bare}),
                              1);
    EXPECT_TRUE(room.enumerator.devices().empty());

    // Not configured, or a configuration running past the file's end.
    room.sysfs.setDescriptors(device,
                              testing::SysfsFixture::usbDescriptors(0x046d, 0x0830, {second}), 0);
    // An active value of 0 means the device is unconfigured, and the descriptors it offers are
    // then ignored.
    EXPECT_TRUE(room.enumerator.devices().empty());
    auto cut = testing::SysfsFixture::usbDescriptors(0x046d, 0x0830, {second});
    // The configuration now declares 20 bytes more than the file holds.
    cut.resize(cut.size() - 20);
    room.sysfs.setDescriptors(device, cut, 2);
    auto truncated = room.enumerator.devices();
    ASSERT_EQ(truncated.size(), 1u) << "the layout lies before the cut";
    EXPECT_EQ(truncated[0].layout.processingUnitID, 2);
}

TEST(UVCDeviceEnumerator, ActiveConfigurationNeverReadsPastTheEnd) {
    auto config = testing::SysfsFixture::uvcConfiguration(1);
    auto bytes = testing::SysfsFixture::usbDescriptors(1, 2, {config});
    // The configuration is found by its value, and the device descriptor in front of it is not
    // part of the result.
    EXPECT_EQ(UVCDeviceEnumerator::activeConfiguration(bytes, 1), config);
    EXPECT_TRUE(UVCDeviceEnumerator::activeConfiguration(bytes, 2).empty());
    bytes.resize(30);
    // The device descriptor takes 18 of the 30 bytes, which leaves 12 of the configuration; the
    // declared length is cut to what is there.
    EXPECT_EQ(UVCDeviceEnumerator::activeConfiguration(bytes, 1).size(), 12u);
    bytes.resize(17);
    // With 17 bytes even the device descriptor is incomplete.
    EXPECT_TRUE(UVCDeviceEnumerator::activeConfiguration(bytes, 1).empty());
}

}  // namespace
}  // namespace lumetra
