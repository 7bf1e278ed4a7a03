/*
 * Checks the camera panel's source against a real receiver, paired-device store and demo source,
 * with a stub in place of the thumbnail renderer. Changes are made through the source or directly
 * on the receiver and store, then read back from the other side, which shows that both see the
 * same state. Time and deferred work move when a test advances or drains the manual queue. The
 * store writes to a temporary folder, so one test can open a second store on it and see what was
 * saved.
 */
#include "Receiver/RoomCameraPanelSource.h"
#include "TestSupport/TestReceiver.h"

#include "CameraBookkeeping/CameraThumbnailStore.h"
#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// The declaration order is part of the setup: makeReceiver() reads the folder, queue and events,
// and the source takes the receiver, demo and thumbnails, so each must stand below what it uses.
struct RoomPanelFixture : ::testing::Test {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // The demo's wall clock is fixed at the epoch, so nothing it derives from the time changes
    // between runs.
    DemoSource demo{queue.get(), [] { return std::chrono::system_clock::time_point{}; }};
    testing::TempDir folder;
    EventLog events;
    std::shared_ptr<RoomReceiver> receiver = makeReceiver();
    std::vector<Image> rendered;
    // Records the image and answers within the call with one opaque black pixel, so the size of
    // rendered is the number of renders asked for.
    std::shared_ptr<CameraThumbnailStore> thumbnails = CameraThumbnailStore::make(
        {[this](const Image& image, std::function<void(std::optional<Bitmap>)> done) {
             rendered.push_back(image);
             done(Bitmap{1, 1, {0, 0, 0, 255}});
         },
         {},
         queue->clock(),
         queue.get()});
    RoomCameraPanelSource source{receiver, demo, thumbnails};
    int changes = 0;
    // Declared last and so dropped first, while the counter it writes and the source it listens to
    // still exist.
    Subscription subscription = source.objectWillChange().connect([this] { ++changes; });

    RoomPanelFixture() { queue->adoptCurrentThread(); }

    std::shared_ptr<RoomReceiver> makeReceiver() {
        auto made = RoomReceiver::make(testing::makeTestDevicesStore(folder.path(), queue), queue,
                                       queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*made, queue);
        return made;
    }
    // The demo is declared before the receiver and would outlive it; stopping it here ends it
    // while the receiver is still there.
    ~RoomPanelFixture() override { demo.stop(); }

    std::vector<std::string> slotIdentities() {
        std::vector<std::string> identities;
        for (const auto& slot : source.slots()) {
            identities.push_back(slot.identity);
        }
        return identities;
    }
};

TEST_F(RoomPanelFixture, EveryCameraTheReceiverKnowsGetsARowWithItsKind) {
    auto store = receiver->pairedDevices();
    store->registerJoined("camera-3");
    store->registerJoined("camera-21");
    store->registerCamera("usb-046d-085c-1", CameraSourceKind::usb, "046d:085c", "C922");
    demo.start(receiver);
    receiver->registerPlaybackIdentity("clip:ABCDEF12", "CLIP · a", false);
    // This identity already has a slot in the store. It must not get a second row: three store
    // slots plus the clip and the demo make the five expected below.
    receiver->registerPlaybackIdentity("usb-046d-085c-1", "C922", false);
    receiver->batteryByIdentity["camera-3"] = CameraBatteryInfo{.level = 12};
    EXPECT_GT(changes, 0);
    // The store's slots in its order, then the cameras without a slot, sorted.
    const auto identities = slotIdentities();
    // An assertion that ends the test, because end() - 2 below is invalid on a shorter list.
    ASSERT_EQ(identities.size(), 5u);
    EXPECT_EQ(std::vector(identities.end() - 2, identities.end()),
              (std::vector<std::string>{"clip:ABCDEF12", "demo-source"}));
    EXPECT_EQ(source.slot("usb-046d-085c-1")->sourceKind, CameraSourceKind::usb);
    // Without a store slot there is no recorded kind and no index, so the row reports unknown and
    // an empty index.
    EXPECT_EQ(source.slot("demo-source")->sourceKind, CameraSourceKind::unknown);
    EXPECT_FALSE(source.slot("demo-source")->index);
    EXPECT_TRUE(source.slot("camera-21"));
    EXPECT_TRUE(source.connectedIdentities().contains("demo-source"));
    EXPECT_EQ(source.activeCameraIdentity(), "demo-source");
    EXPECT_EQ(source.batteryByIdentity().at("camera-3").level, 12);
    EXPECT_FALSE(source.compositionsEnabled());
    // Pairing opens once the window gives its opener.
    EXPECT_FALSE(source.canOpenPairing());
    // With no opener set this call has no effect and is not remembered: the count at the end is 1,
    // from the later call.
    source.openPairing();
    int opened = 0;
    source.setPairingOpener([&] { ++opened; });
    EXPECT_TRUE(source.canOpenPairing());
    source.openPairing();
    EXPECT_EQ(opened, 1);
}

TEST_F(RoomPanelFixture, ForgettingAPhoneBlocksItAndReadmittingLetsItBackIn) {
    auto store = receiver->pairedDevices();
    store->registerJoined("camera-3");
    source.deleteCamera("camera-3");
    EXPECT_FALSE(source.slot("camera-3"));
    EXPECT_EQ(source.blockedIdentities(), (std::set<std::string>{"camera-3"}));
    // The identity handed over is the set's own element.
    const std::string& element = *store->blockedIdentities().begin();
    // Unblocking erases the very string this reference names, so the source and store must be done
    // with it, or hold a copy, before the erase.
    source.unblockCamera(element);
    EXPECT_TRUE(source.blockedIdentities().empty());
    // The block has a second half, the client hashes; if one stayed behind, the phone would not be
    // fully readmitted.
    EXPECT_TRUE(store->blockedClientHashes().empty());
}

TEST_F(RoomPanelFixture, RolesAndTransitionsAreTheReceivers) {
    receiver->registerPlaybackIdentity("usb-1", "A", true);
    receiver->registerPlaybackIdentity("usb-2", "B", false);
    source.setCameraRole(CameraRoleCoordinator::CameraRole::dynamic, "usb-2");
    EXPECT_EQ(receiver->cameraRole("usb-2"), CameraRoleCoordinator::CameraRole::dynamic);
    EXPECT_EQ(source.cameraRole("usb-2"), CameraRoleCoordinator::CameraRole::dynamic);
    // Set on the receiver's coordinator and read through the source, which shows that the source
    // keeps no copy of its own.
    receiver->cameraRoleCoordinator.pinnedIdentity = "usb-1";
    EXPECT_EQ(source.pinnedIdentity(), "usb-1");

    const Image frame = Image::constantColor({}).cropped({0, 0, 4, 4});
    receiver->receiveFrame(frame, "usb-1");
    receiver->receiveFrame(frame, "usb-2");
    for (auto transition : {CameraTransition::dissolve, CameraTransition::flash}) {
        // Picks the camera that is not active, so each pass is a real change: usb-1 to usb-2 by
        // dissolve, then usb-2 back to usb-1 by flash.
        const std::string next = receiver->activeIdentity() == "usb-1" ? "usb-2" : "usb-1";
        source.setCameraProgram({next}, next, transition);
        EXPECT_EQ(source.activeCameraIdentity(), next);
        EXPECT_TRUE(receiver->hasCameraTransition());
        // One second on the manual queue is enough for either transition to end.
        queue->advance(1);
        EXPECT_FALSE(receiver->hasCameraTransition());
    }
    source.setCameraProgram({"usb-1"}, "usb-1", CameraTransition::cut);
    EXPECT_FALSE(receiver->hasCameraTransition());
}

TEST_F(RoomPanelFixture, EditsPersistInTheStoreAndSurviveAReload) {
    auto store = receiver->pairedDevices();
    store->registerCamera("usb-1", CameraSourceKind::usb, "h1", "Cam");
    store->registerCamera("usb-2", CameraSourceKind::usb, "h2", "Other");
    receiver->registerPlaybackIdentity("usb-1", "Cam", true);
    // Names and tags are trimmed, empty tags dropped and repeats removed without regard to case,
    // the first spelling winning: " wide", "Wide", "" and "crowd" become "wide" and "crowd".
    source.updateCameraMetadata("usb-1", "  Stage left \n", {" wide", "Wide", "", "crowd"});
    auto edited = source.slot("usb-1");
    EXPECT_EQ(edited->displayName, "Stage left");
    EXPECT_EQ(edited->tags, (std::vector<std::string>{"wide", "crowd"}));
    // Across cameras, tags are again merged without regard to case and then sorted. "Crowd" here
    // joins the "crowd" of usb-1, which leaves alpha, crowd and wide.
    source.updateCameraMetadata("usb-2", "B", {"Crowd", "alpha"});
    EXPECT_EQ(source.allTags(), (std::vector<std::string>{"alpha", "crowd", "wide"}));
    // Forces the save now, so that the second store opened on the same folder finds the edits on
    // disk.
    store->writeNow();
    const auto reloaded = testing::makeTestDevicesStore(folder.path(), queue);
    ASSERT_TRUE(reloaded->slot("usb-1"));
    EXPECT_EQ(reloaded->slot("usb-1")->displayName, "Stage left");
    EXPECT_EQ(reloaded->slot("usb-1")->tags, (std::vector<std::string>{"wide", "crowd"}));

    source.deleteCamera("usb-1");
    EXPECT_FALSE(source.slot("usb-1"));
    // The status carries the edited name, so it has to be read before the slot is removed.
    EXPECT_EQ(source.status(), "Forgot Stage left");
    // Compared as an optional, so having no active camera at all passes too.
    EXPECT_NE(source.activeCameraIdentity(), std::optional<std::string>("usb-1"));
    // A clip has no slot: its name lives with its registration, and forgetting ends it.
    receiver->registerPlaybackIdentity("clip:1", "CLIP", false);
    source.updateCameraMetadata("clip:1", "Intro", {"x"});
    EXPECT_EQ(source.slot("clip:1")->displayName, "Intro");
    source.deleteCamera("clip:1");
    EXPECT_FALSE(source.slot("clip:1"));
    EXPECT_EQ(source.status(), "Forgot Intro");
}

TEST_F(RoomPanelFixture, ScansWithoutUSBSupportSayNothingWasFound) {
    // Each scan leaves its answer in the status before it returns; the queue is not run in
    // between.
    source.scanUSBCameras();
    EXPECT_EQ(source.status(), "No USB cameras found");
    source.scanMacHostCameras();
    EXPECT_EQ(source.status(), "No built-in camera found");
}

TEST_F(RoomPanelFixture, MixTogglesAndTheThumbnailsFollowTheFrameVersion) {
    receiver->registerPlaybackIdentity("usb-1", "A", true);
    receiver->registerPlaybackIdentity("usb-2", "B", false);
    // A camera toggled in joins at the end and leaves the primary alone. Toggling out the primary,
    // as below, passes its place to the camera that remains.
    source.toggleCameraInMix("usb-2");
    EXPECT_EQ(source.activeCameraIdentities(), (std::vector<std::string>{"usb-1", "usb-2"}));
    EXPECT_EQ(source.activeCameraIdentity(), "usb-1");
    source.toggleCameraInMix("usb-1");
    EXPECT_EQ(source.activeCameraIdentities(), (std::vector<std::string>{"usb-2"}));
    EXPECT_EQ(source.activeCameraIdentity(), "usb-2");

    const Image frame = Image::constantColor({}).cropped({0, 0, 4, 4});
    // The version counts the frames received, starting from 0 for a camera that has had none.
    EXPECT_EQ(receiver->frameVersion("usb-2"), 0u);
    receiver->receiveFrame(frame, "usb-2");
    receiver->receiveFrame(frame, "usb-2");
    EXPECT_EQ(receiver->frameVersion("usb-2"), 2u);
    source.start();
    // Two frames arrived before the first tick but one render is made, since the tick takes the
    // newest. usb-1 has no frame and adds none.
    queue->advance(0.25);
    EXPECT_EQ(rendered.size(), 1u);
    // Lets work queued by the renderer's answer run before the thumbnail is looked up.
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
