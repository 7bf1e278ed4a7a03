/*
 * Drives the panel source for local cameras together with a test receiver, a demo source and a
 * thumbnail store, on one manual queue. Cameras registered with the receiver appear as slots in
 * the source, while edits, mix toggles and deletions go in through the source. Time passes only
 * when a test advances the queue, so thumbnail renders can be counted step by step.
 */
#include "Receiver/LocalCameraPanelSource.h"
#include "TestSupport/TestReceiver.h"

#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The queue comes first because later members take it, and `changes` and `rendered` stand before
// the members whose callbacks write to them.
struct LocalPanelFixture : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    DemoSource demo{queue.get(), [] { return std::chrono::system_clock::time_point{}; }};
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver();
    std::vector<Image> rendered;
    std::shared_ptr<CameraThumbnailStore> thumbnails = CameraThumbnailStore::make(
        {[this](const Image& image, std::function<void(std::optional<Bitmap>)> done) {
             // Keeps the image so the tests can count renders, and calls `done` before returning,
             // so no render is ever left in flight.
             rendered.push_back(image);
             done(Bitmap{1, 1, {0, 0, 0, 255}});
         },
         {},
         queue->clock(),
         queue.get()});
    LocalCameraPanelSource source{receiver, demo, thumbnails, queue.get()};
    int changes = 0;
    Subscription subscription = source.objectWillChange().connect([this] { ++changes; });

    LocalPanelFixture() { queue->adoptCurrentThread(); }
    // The body runs before any member is destroyed, so the demo stops while its receiver and queue
    // still exist. It also runs for tests that never started the demo.
    ~LocalPanelFixture() override { demo.stop(); }

    // Keeps the order of slots(), so comparisons check the order as well as the membership.
    std::vector<std::string> slotIdentities() {
        std::vector<std::string> identities;
        for (const auto& slot : source.slots()) {
            identities.push_back(slot.identity);
        }
        return identities;
    }
};

TEST_F(LocalPanelFixture, LocalCamerasGetSlotsButTheDemoAndClipsDoNot) {
    demo.start(receiver);
    receiver->registerPlaybackIdentity("clip:ABCDEF12", "CLIP · a", false);
    receiver->registerPlaybackIdentity("usb-046d-085c-1", "C922", false);
    receiver->registerPlaybackIdentity("mac-integrated", "Integrated Camera", false);
    EXPECT_GT(changes, 0);
    // In the camera order: sorted, as no paired slot lists them.
    EXPECT_EQ(slotIdentities(), (std::vector<std::string>{"mac-integrated", "usb-046d-085c-1"}));
    auto usb = source.slot("usb-046d-085c-1");
    ASSERT_TRUE(usb);
    // Registration passes no kind: the identity "usb-046d-085c-1" ends up as usb and
    // "mac-integrated" as macHost.
    EXPECT_EQ(usb->sourceKind, CameraSourceKind::usb);
    EXPECT_EQ(usb->displayName, "C922");
    EXPECT_EQ(source.slot("mac-integrated")->sourceKind, CameraSourceKind::macHost);
    EXPECT_FALSE(source.slot("demo-source"));
    // Having no slot does not mean being absent: the demo still counts as connected and is the
    // active camera.
    EXPECT_TRUE(source.connectedIdentities().contains("demo-source"));
    EXPECT_EQ(source.activeCameraIdentity(), "demo-source");
    EXPECT_FALSE(source.compositionsEnabled());
    // Pairing opens once the window gives its opener.
    EXPECT_FALSE(source.canOpenPairing());
    // A request without an opener is dropped, not kept for later: the count below ends at 1, not
    // 2.
    source.openPairing();
    int opened = 0;
    source.setPairingOpener([&] { ++opened; });
    EXPECT_TRUE(source.canOpenPairing());
    source.openPairing();
    EXPECT_EQ(opened, 1);
}

TEST_F(LocalPanelFixture, EditsLastForTheSessionAndForgetUnregisters) {
    receiver->registerPlaybackIdentity("usb-1", "Cam", true);
    receiver->registerPlaybackIdentity("usb-2", "Other", false);
    // Expected result: the name loses its outer white space, " wide" becomes "wide", "Wide" is
    // then a duplicate regardless of case, and the empty tag is dropped, which leaves "wide" and
    // "crowd".
    source.updateCameraMetadata("usb-1", "  Stage left \n", {" wide", "Wide", "", "crowd"});
    auto edited = source.slot("usb-1");
    EXPECT_EQ(edited->displayName, "Stage left");
    EXPECT_EQ(edited->tags, (std::vector<std::string>{"wide", "crowd"}));
    source.updateCameraMetadata("usb-1", "   ", {});
    // A name of nothing but spaces does not replace the earlier one.
    EXPECT_EQ(source.slot("usb-1")->displayName, "Stage left");
    source.updateCameraMetadata("usb-2", "B", {"Crowd", "alpha"});
    // "wide" is gone, so the empty list above did clear the tags of "usb-1" although its blank
    // name was ignored. The order ignores case, as plain byte order would put "Crowd" before
    // "alpha".
    EXPECT_EQ(source.allTags(), (std::vector<std::string>{"alpha", "Crowd"}));

    source.deleteCamera("usb-1");
    EXPECT_EQ(slotIdentities(), (std::vector<std::string>{"usb-2"}));
    // The message uses the edited name, not the "Cam" given at registration.
    EXPECT_EQ(source.status(), "Forgot Stage left");
    EXPECT_FALSE(source.activeCameraIdentity() == std::optional<std::string>("usb-1"));
}

TEST_F(LocalPanelFixture, ScansWithoutUSBSupportSayNothingWasFound) {
    source.scanUSBCameras();
    EXPECT_EQ(source.status(), "No USB cameras found");
    source.scanMacHostCameras();
    EXPECT_EQ(source.status(), "No built-in camera found");
}

TEST_F(LocalPanelFixture, MixTogglesAndTheThumbnailsFollowTheFrameVersion) {
    receiver->registerPlaybackIdentity("usb-1", "A", true);
    receiver->registerPlaybackIdentity("usb-2", "B", false);
    source.toggleCameraInMix("usb-2");
    EXPECT_EQ(source.activeCameraIdentities(), (std::vector<std::string>{"usb-1", "usb-2"}));
    EXPECT_EQ(source.activeCameraIdentity(), "usb-1");
    source.toggleCameraInMix("usb-1");
    EXPECT_EQ(source.activeCameraIdentities(), (std::vector<std::string>{"usb-2"}));
    // Taking the active camera out of the mix passes that role to the remaining one.
    EXPECT_EQ(source.activeCameraIdentity(), "usb-2");

    const Image frame = Image::constantColor({}).cropped({0, 0, 4, 4});
    EXPECT_EQ(receiver->frameVersion("usb-2"), 0u);
    receiver->receiveFrame(frame, "usb-2");
    receiver->receiveFrame(frame, "usb-2");
    EXPECT_EQ(receiver->frameVersion("usb-2"), 2u);
    source.start();
    queue->advance(0.25);
    // Two frames were waiting but one image is rendered, because the version is compared and
    // frames are not queued up. "usb-1" never received a frame and adds nothing.
    EXPECT_EQ(rendered.size(), 1u);
    // Draining the queue first lets a result posted back to it reach the store before the store is
    // asked.
    queue->runUntilIdle();
    EXPECT_TRUE(thumbnails->thumbnail("usb-2"));
    // The program camera renders on each new frame; nothing new, nothing rendered.
    queue->advance(0.25);
    EXPECT_EQ(rendered.size(), 1u);
    receiver->receiveFrame(frame, "usb-2");
    queue->advance(0.25);
    EXPECT_EQ(rendered.size(), 2u);
    source.deleteCamera("usb-2");
    EXPECT_FALSE(thumbnails->thumbnail("usb-2"));
}

}  // namespace
}  // namespace lumetra
