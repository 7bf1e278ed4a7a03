/*
 * Applies camera settings to a fake UVC device and checks the exact writes, the number of requests
 * and the resulting log line. One apply sets the exposure mode, then exposure time, gain,
 * brightness and backlight compensation, and sums itself up in an outcome that eventLine() turns
 * into text. Faults and missing controls are set up on the fake before apply() runs, since a
 * refused control must not stop the ones after it.
 */
#include "TestSupport/FakeUVCCamera.h"
#include "USBCameras/USBCameraControlsApplier.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Applier = USBCameraControlsApplier;
using testing::FakeUVCDevice;
using Writes = std::vector<std::pair<UVCControlKind, std::int64_t>>;

// UVC mode bits are 1 manual, 2 auto, 4 shutter priority and 8 aperture priority, and the
// resolution field carries the bitmap of supported modes. A default that is itself an automatic
// mode wins, so 10/2 gives 2 although 8 is offered. With 3/1 the default is manual, so the offered
// 2 is taken, and with 4/1 it is 4. Without any automatic bit, as in 1/1 or 0/0, the answer is
// still 2.
TEST(USBCameraControlsApplier, AutoModeBitFromTheBitmapAndDefault) {
    struct Case {
        std::int64_t res, def, mode;
    };
    const Case cases[] = {{9, 8, 8}, {3, 1, 2}, {1, 1, 2}, {6, 4, 4},
                          {0, 0, 2}, {4, 1, 4}, {10, 2, 2}};
    for (const auto& c : cases) {
        // The range is built as min, max, resolution, default; only the last two matter here, so
        // the first two stay zero.
        EXPECT_EQ(Applier::autoModeBit({0, 0, c.res, c.def}), c.mode) << c.res << "/" << c.def;
    }
    // The camera's refusal of the chosen mode is the outcome's error.
    auto device = FakeUVCDevice::webcam();
    // Only manual is offered, so the automatic settings fall back to writing 2, and that write is
    // the one set to fail.
    device->ranges[UVCControlKind::aeMode] = {1, 1, 1, 1};
    device->setFailures[UVCControlKind::aeMode] = UVCError::transport("stalled");
    auto camera = device->open();
    auto outcome = Applier::apply({}, *camera);
    // The fake lists only writes that succeeded.
    EXPECT_EQ(device->writesMade(), Writes{});
    EXPECT_EQ(outcome.error, "stalled");
    EXPECT_FALSE(outcome.manual);
}

// UVC counts exposure time in units of 100 µs, so the text's denominator is 10000 divided by the
// value: 156 gives 64.1, shown as 1/64s. The ends are held in range: 20000 is two seconds but
// shows 1/1s, and 0 shows 1/10000s instead of dividing by zero.
TEST(USBCameraControlsApplier, ManualExposureIsClampedAndReportedAsAShutterText) {
    struct Case {
        std::int64_t requested;
        UVCControlRange range;
        std::int64_t written;
        const char* shutter;
    };
    const Case cases[] = {
        {5, {10, 2000, 1, 100}, 10, "1/1000s"},     {156, {1, 5000, 1, 100}, 156, "1/64s"},
        {20000, {1, 30000, 1, 100}, 20000, "1/1s"}, {0, {0, 5000, 1, 100}, 0, "1/10000s"},
        {300, {100, 50, 1, 100}, 100, "1/100s"},  // min above max: always min
    };
    for (const auto& c : cases) {
        auto device = FakeUVCDevice::webcam();
        device->ranges[UVCControlKind::exposureTimeAbsolute] = c.range;
        auto camera = device->open();
        USBCameraControlSettings settings;
        settings.autoExposure = false;
        settings.exposureTime = c.requested;
        auto outcome = Applier::apply(settings, *camera);
        // For the reversed range, limiting by max first and min last takes 300 to 50 and then to
        // 100. std::clamp is undefined for such bounds.
        EXPECT_EQ(outcome.exposureTime, c.written) << c.requested;
        EXPECT_TRUE(outcome.manual);
        EXPECT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(device->writesMade(),
                  (Writes{{UVCControlKind::aeMode, 1},
                          {UVCControlKind::exposureTimeAbsolute, c.written}}));
        EXPECT_EQ(Applier::eventLine("usb-1", outcome),
                  std::string("usb-camera usb-1: exposure manual ") + c.shutter + " gain -");
    }
}

TEST(USBCameraControlsApplier, OrderCountsAndTheEventLines) {
    auto device = FakeUVCDevice::webcam();
    auto camera = device->open();
    USBCameraControlSettings manual{false, 156, 300, -5, 2};
    auto outcome = Applier::apply(manual, *camera);
    // Manual mode goes first because a UVC camera may refuse an exposure time while it is still
    // exposing automatically. Gain 300 is cut to the fake's maximum of 255.
    EXPECT_EQ(device->writesMade(), (Writes{{UVCControlKind::aeMode, 1},
                                            {UVCControlKind::exposureTimeAbsolute, 156},
                                            {UVCControlKind::gain, 255},
                                            {UVCControlKind::brightness, -5},
                                            {UVCControlKind::backlightCompensation, 2}}));
    // One SET for the mode plus four controls at five requests makes 21. Manual needs no read
    // first, since its bit is fixed.
    EXPECT_EQ(device->requestCount(), 21u) << "the mode SET, then four GETs and a SET each";
    EXPECT_EQ(outcome, (Applier::Outcome{true, 156, 255, std::nullopt}));
    EXPECT_EQ(Applier::eventLine("usb-0123", outcome),
              "usb-camera usb-0123: exposure manual 1/64s gain 255");

    auto autoDevice = FakeUVCDevice::webcam();
    auto autoCamera = autoDevice->open();
    USBCameraControlSettings automatic{true, 156, 10, 3, 0};
    auto autoOutcome = Applier::apply(automatic, *autoCamera);
    EXPECT_EQ(autoDevice->writesMade(), (Writes{{UVCControlKind::aeMode, 8},
                                                {UVCControlKind::gain, 10},
                                                {UVCControlKind::brightness, 3},
                                                {UVCControlKind::backlightCompensation, 0}}))
        << "no exposure time in auto mode";
    // Three controls at five requests make 15; the other three belong to the mode, whose automatic
    // bit depends on what the camera reports.
    EXPECT_EQ(autoDevice->requestCount(), 18u);
    // Gain 10 was written, yet the automatic line leaves it out.
    EXPECT_EQ(Applier::eventLine("usb-0123", autoOutcome), "usb-camera usb-0123: exposure auto");
}

TEST(USBCameraControlsApplier, MissingControlsAndFailures) {
    {
        // No auto-exposure mode control: manual by the settings, the exposure still written.
        auto device = FakeUVCDevice::webcam();
        // The arguments are the control bitmaps of the camera terminal and the processing unit.
        // 0x08 keeps exposure time but drops the mode bit 0x02; 0x0301 is gain, backlight
        // compensation and brightness.
        auto camera = device->open(0x08, 0x0301);
        USBCameraControlSettings settings;
        settings.autoExposure = false;
        settings.exposureTime = 300;
        auto outcome = Applier::apply(settings, *camera);
        EXPECT_TRUE(outcome.manual);
        EXPECT_EQ(device->writesMade(), (Writes{{UVCControlKind::exposureTimeAbsolute, 300}}));
    }
    {
        // Gain 300 on 0–255 and no exposure time.
        auto device = FakeUVCDevice::webcam();
        auto camera = device->open();
        USBCameraControlSettings settings;
        settings.autoExposure = false;
        settings.gain = 300;
        auto outcome = Applier::apply(settings, *camera);
        EXPECT_EQ(outcome.gain, 255);
        EXPECT_EQ(Applier::eventLine("usb-9", outcome),
                  "usb-camera usb-9: exposure manual - gain 255");
    }
    {
        // An unsupported gain: nothing read or written for it, no error.
        auto device = FakeUVCDevice::webcam();
        // 0x0101 lacks the gain bit 0x0200.
        auto camera = device->open(0x0A, 0x0101);
        USBCameraControlSettings settings;
        settings.autoExposure = false;
        settings.gain = 100;
        auto outcome = Applier::apply(settings, *camera);
        EXPECT_EQ(outcome, (Applier::Outcome{true, std::nullopt, std::nullopt, std::nullopt}));
        // The single request is the SET of manual mode, so the missing gain was not even queried.
        EXPECT_EQ(device->requestCount(), 1u);
        EXPECT_EQ(Applier::eventLine("usb-9", outcome),
                  "usb-camera usb-9: exposure manual - gain -");
    }
    {
        // Two failing controls keep the first error; the others are still written; a failed
        // manual mode write reads as auto.
        auto device = FakeUVCDevice::webcam();
        device->setFailures[UVCControlKind::aeMode] = UVCError::transport("first");
        device->getFailures[UVCControlKind::gain] = UVCError::transport("second");
        auto camera = device->open();
        USBCameraControlSettings settings{false, 200, 10, 7, 1};
        auto outcome = Applier::apply(settings, *camera);
        EXPECT_EQ(outcome.error, "first");
        EXPECT_FALSE(outcome.manual);
        // The range read failed, so there was nothing to limit the value 10 with and no gain was
        // written or reported.
        EXPECT_EQ(outcome.gain, std::nullopt);
        EXPECT_EQ(device->writesMade(), (Writes{{UVCControlKind::exposureTimeAbsolute, 200},
                                                {UVCControlKind::brightness, 7},
                                                {UVCControlKind::backlightCompensation, 1}}));
        EXPECT_EQ(Applier::eventLine("usb-9", outcome), "usb-camera usb-9: exposure auto");
    }
}

}  // namespace
}  // namespace lumetra
