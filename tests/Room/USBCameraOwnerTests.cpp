/*
 * Takes two webcams behind one USB 2.0 hub through discovery, streaming and an unplug, with a
 * made-up sysfs tree, fake V4L2 cameras, scripted device events and a main queue run by hand. The
 * sysfs nodes and the opener's map are keyed by the same node names, so the lister finds a camera
 * behind each node it reads. Work waits on queues until the test drains them, so the start, the
 * pushed frames and the removal are each followed by settle before anything is expected.
 */
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Room/LiveKitReceiver.h"
#include "Room/USBCameraOwner.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptedCaptureDeviceEvents.h"
#include "TestSupport/SysfsFixture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(USBCameraOwner, RegistersTheCamerasSharesTheHubAndMovesTheProgramOnUnplug) {
    testing::TempDir dir;
    testing::SysfsFixture sysfs(dir / "sys");
    auto opener = std::make_shared<testing::FakeV4L2Opener>();
    std::map<std::string, std::shared_ptr<testing::FakeV4L2Camera>> cameras;
    // Ports 2.1 and 2.2 on bus 1 hang off the same parent, port 2, which makes each camera the
    // other's hub neighbour in the warning checked below.
    for (auto [node, port, product] :
         {std::tuple{"video0", "2.1", 0x0825}, std::tuple{"video2", "2.2", 0x0826}}) {
        auto usb = sysfs.addUSBDevice(1, port, 0x046d, std::uint16_t(product), "480");
        sysfs.addVideoNode(node, usb, 0, 0, std::string("Webcam ") + port);
        cameras[node] = testing::makeFakeWebcam();
        opener->cameras[std::string("/dev/") + node] = cameras[node];
    }
    auto lister = std::make_shared<CaptureDeviceLister>(dir / "sys", "/dev", opener);
    ManualMainQueue main;
    auto receiver = testing::makeTestReceiver();
    auto events = std::make_unique<testing::ScriptedCaptureDeviceEvents>();
    // The events object is moved into the collaborators, so this pointer is the test's only way to
    // it, and it is good only while the object lives there.
    auto* script = events.get();
    USBCameraOwner::Collaborators collaborators{
        {lister, opener, &main, main.clock()},
        std::move(events),
        [](const std::string&, const PixelBuffer& frame) {
            return std::optional(
                Image::constantColor(Color::white())
                    .cropped({0, 0, double(frame.width()), double(frame.height())}));
        }};
    auto owner = USBCameraOwner::make(receiver, std::move(collaborators));
    owner->start();
    auto settle = [&] {
        // The main queue runs before the identities are listed and again after their sources are
        // drained, so what one queue hands to another is picked up; further rounds carry longer
        // chains.
        for (int i = 0; i < 3; ++i) {
            owner->drainDiscovery();
            main.runUntilIdle();
            for (const auto& identity : owner->identities()) {
                owner->source(identity)->drainQueue();
            }
            main.runUntilIdle();
        }
    };
    settle();
    auto identities = owner->identities();
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(receiver->connectedIdentities().size(), 2u);
    for (const auto& identity : identities) {
        EXPECT_EQ(owner->hubWarning(identity),
                  "Shares a USB 2.0 hub with 1 other camera: connect cameras to separate ports.");
        EXPECT_EQ(owner->source(identity)->activeFormatText(), "1280x720 @30 jpeg");
    }

    auto frame = testing::encodeMJPEG(testing::testCardRGBA(1280, 720), 1280, 720);
    for (auto& [node, camera] : cameras) {
        ASSERT_TRUE(camera->pushFrame(frame, 1.0));
    }
    settle();
    auto active = receiver->activeCameraIdentity();
    ASSERT_TRUE(active);
    EXPECT_EQ(receiver->latestFrameSize(*active), (Size{1280, 720}));
    EXPECT_TRUE(receiver->hasProgramSignal());
    EXPECT_EQ(owner->mergeTracker().rows.size(), 2u);

    // Unplug the program camera: it goes away and the program moves to the other one.
    testing::LogCapture log;
    std::string unpluggedPath;
    std::string other;
    for (const auto& identity : identities) {
        if (identity == *active) {
            continue;
        }
        other = identity;
    }
    // The id ends in the vendor and product, 046d and 0825, which the loop above gave to video0;
    // the other camera is 0826 on video2.
    unpluggedPath = owner->source(*active)->deviceUniqueID() == "0x1210000046d0825" ? "/dev/video0"
                                                                                    : "/dev/video2";
    script->send({CaptureDeviceEvent::Action::removed, unpluggedPath});
    main.advance(0.1);
    settle();
    EXPECT_EQ(owner->identities(), (std::vector<std::string>{other}));
    EXPECT_EQ(receiver->activeCameraIdentity(), other);
    EXPECT_EQ(log.count(LogCategory::media, "Device disconnected"), 1u);
    // The row outlives the camera: at() would throw had the unplug erased it.
    EXPECT_FALSE(owner->mergeTracker().rows.at(*active).isOnline);
}

}  // namespace
}  // namespace lumetra
