/*
 * Drives a RoomReceiver through finding, unplugging, moving and pausing cameras attached to this
 * computer, without real hardware. The fixture writes a made-up sysfs tree, a CaptureDeviceLister
 * reads it, and the fake cameras behind the shared opener supply MJPEG frames, while plug events
 * come from a scripted monitor. A test calls attach(), asks for a discovery pass or sends an
 * event, then calls settle() so that the listing, main and camera queues finish before anything is
 * checked. Tests that need a picture call pushFrames(), which waits for the camera threads in real
 * time although the main queue runs on a manual clock.
 */
#include "Platform/Camera/CaptureDeviceEvents.h"
#include "Platform/Camera/CaptureDeviceLister.h"
#include "Platform/Media/PixelBuffer.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/FakeV4L2Device.h"
#include "TestSupport/ProgramReceiverFixture.h"
#include "TestSupport/ScriptedCaptureDeviceEvents.h"
#include "TestSupport/SysfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

namespace lumetra {
namespace {

using Authorization = RoomReceiver::CameraAuthorization;

// Compared word for word with sharedHubWarning(). The number leaves out the camera being asked
// about: two cameras on the hub give "1 other".
const char* const sharedHub =
    "Shares a USB 2.0 hub with 1 other camera: connect cameras to separate ports.";

// Two USB cameras on one USB 2.0 hub and a laptop's built-in camera, behind fake V4L2 devices,
// with a scripted hot-plug monitor; frames become plain images of their size.
class RoomReceiverLocalCamerasTest : public testing::ProgramReceiverFixture {
protected:
    // The sysfs tree and the opener's cameras are filled before the lister is made over them. The
    // opener and the cameras map share the same fake objects, so a test that fails or feeds a
    // camera here acts on the one the receiver opens.
    RoomReceiverLocalCamerasTest() : sysfs(folder / "sys") {
        addUSBCamera("video0", "2.1", 0x0825, "Webcam A");
        addUSBCamera("video2", "2.2", 0x0826, "Webcam B");
        // Port 5 lies outside the hub at port 2, so this camera counts as alone there. Marked
        // "fixed", it is the one the built-in scan finds and the USB scan passes over.
        auto builtIn = sysfs.addUSBDevice(1, "5", 0x04f2, 0xb6d9, "480", "fixed");
        sysfs.addVideoNode("video4", builtIn, 0, 0, "Integrated Camera");
        cameras["/dev/video4"] = testing::makeFakeWebcam();
        for (const auto& [path, camera] : cameras) {
            opener->cameras[path] = camera;
        }
        lister = std::make_shared<CaptureDeviceLister>(folder / "sys", "/dev", opener);
        receiver->onCameraEvent = [this](const CameraEvent& event) {
            cameraEvents.push_back(event);
        };
    }

    // Ports such as "2.1" and "2.2" are both children of port 2 on bus 1, which is what puts two
    // cameras on one hub. The fake camera is keyed by its /dev path, the same name the plug events
    // use.
    void addUSBCamera(const std::string& node, const std::string& port, std::uint16_t product,
                      const std::string& name) {
        auto usb = sysfs.addUSBDevice(1, port, 0x046d, product, "480");
        sysfs.addVideoNode(node, usb, 0, 0, name);
        cameras["/dev/" + node] = testing::makeFakeWebcam();
    }

    // Kept out of the constructor, so a test can first make cameras fail, as the one without
    // access does, or attach other collaborators instead, as the last one does.
    void attach() {
        auto events = std::make_unique<testing::ScriptedCaptureDeviceEvents>();
        // The raw pointer has to be taken before the move below gives the monitor away. From then
        // on script does not own what it points to.
        script = events.get();
        receiver->attachLocalCameras(
            {{lister, opener, queue.get(), queue->clock()},
             std::move(events),
             [](const std::string&, const PixelBuffer& frame) {
                 // The pixels are replaced by plain white, but the width and height are kept, so a
                 // test can still compare latestFrameSize() with the camera's capture format.
                 return std::optional(
                     Image::constantColor(Color::white())
                         .cropped({0, 0, double(frame.width()), double(frame.height())}));
             }});
    }

    // Runs the listing queue, the main queue and each camera's queue until all are quiet.
    void settle() {
        // Work on one queue can start work on another: a listing registers a source on the main
        // queue, the source starts on its own queue and reports back. One round may therefore
        // leave something behind, and the rounds are repeated.
        for (int i = 0; i < 4; ++i) {
            receiver->drainLocalCameraDiscovery();
            queue->runUntilIdle();
            // The main queue is run after this loop and not inside it, so a main-queue task that
            // adds or drops a source cannot change the map while it is being walked.
            for (const auto& [identity, source] : receiver->localVideoSources) {
                source->drainQueue();
            }
            queue->runUntilIdle();
        }
    }

    // A frame from every streaming camera, in its capture format's size, waited for until each
    // camera's thread converted it (its poll wakes on its own; a sanitized build on a busy
    // machine can take seconds), then handed over on the main queue.
    void pushFrames() {
        // The receiver keys its sources by identity and the fakes are keyed by path; the listing
        // is what links the two.
        std::map<std::string, std::string> identityByPath;
        for (const auto& device : lister->devices()) {
            identityByPath[device.devicePath] =
                USBCameraSource::stableIdentity(device, USBCameraSource::kind(device));
        }
        struct Waiting {
            std::string path;
            std::shared_ptr<USBCameraSource> source;
            std::uint64_t before = 0;
        };
        std::vector<Waiting> waiting;
        for (const auto& [path, camera] : cameras) {
            const auto found = receiver->localVideoSources.find(identityByPath[path]);
            const auto source =
                found == receiver->localVideoSources.end() ? nullptr : found->second;
            // Read before the push. Read afterwards, a quick conversion could already be in the
            // number, and the wait below would then run to its deadline for a frame that had
            // arrived.
            const auto before = source ? source->framesConverted() : 0;
            const auto format = camera->currentFormat();
            // The push comes first in the condition, so the frame is offered even to a camera
            // without a source. Waiting makes sense just for a frame that was accepted and has a
            // source to convert it.
            if (camera->pushFrame(cardOf(format.width, format.height), stamp) && source) {
                waiting.push_back({path, source, before});
            }
        }
        // Moved on once per round, so all cameras share a time stamp within a round: 1 in the
        // first, 1 + 1/30 in the second.
        stamp += 1.0 / 30;
        // Real time, because the camera threads do not follow the manual clock of the main queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto converted = [](const Waiting& w) {
            return w.source->framesConverted() > w.before;
        };
        while (!std::all_of(waiting.begin(), waiting.end(), converted) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The loop above also ends at the deadline, so the result is checked again here and a late
        // camera is named by its path.
        for (const auto& w : waiting) {
            EXPECT_TRUE(converted(w)) << w.path << ": the pushed frame was not converted";
        }
        settle();
    }

    // A test card MJPEG-encoded at a size, made once per size.
    const std::vector<std::uint8_t>& cardOf(std::uint32_t width, std::uint32_t height) {
        // Looking up a new size inserts an empty vector, which is then filled in place. References
        // into a std::map stay valid when other sizes are added later.
        auto& card = cards[{width, height}];
        if (card.empty()) {
            card = testing::encodeMJPEG(testing::testCardRGBA(int(width), int(height)), int(width),
                                        int(height));
        }
        return card;
    }

    // The result keeps the order in which the receiver's map is walked; the launch test expects it
    // to be ascending.
    std::vector<std::string> identities(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& [identity, source] : receiver->localVideoSources) {
            if (identity.starts_with(prefix)) {
                found.push_back(identity);
            }
        }
        return found;
    }

    // Asks the lister and not the receiver, so it also answers for a camera that has no source
    // yet. A path that is not listed gives an empty string.
    std::string identityOf(const std::string& path) const {
        for (const auto& device : lister->devices()) {
            if (device.devicePath == path) {
                return USBCameraSource::stableIdentity(device, USBCameraSource::kind(device));
            }
        }
        return {};
    }

    testing::SysfsFixture sysfs;
    std::shared_ptr<testing::FakeV4L2Opener> opener = std::make_shared<testing::FakeV4L2Opener>();
    std::map<std::string, std::shared_ptr<testing::FakeV4L2Camera>> cameras;
    std::shared_ptr<CaptureDeviceLister> lister;
    // Null until attach() has run.
    testing::ScriptedCaptureDeviceEvents* script = nullptr;
    std::vector<CameraEvent> cameraEvents;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> cards;
    double stamp = 1;
};

// The receiver has to bring a camera's hub count up to date when a neighbour is registered after
// it, or the first camera would keep the format it chose while it seemed to be alone.
TEST_F(RoomReceiverLocalCamerasTest, LaunchAndScansRegisterTheCamerasWithTheirHubCounts) {
    attach();
    // The worst order at launch: the cameras already made have started streaming before the
    // next one on their hub is counted (a slow save of the paired devices is enough).
    receiver->onCameraEvent = [this](const CameraEvent& event) {
        cameraEvents.push_back(event);
        // Finishing the queues of the other sources inside the join callback forces that order: by
        // the time the second camera joins, the first has started. The new camera itself is left
        // out.
        for (const auto& [identity, source] : receiver->localVideoSources) {
            if (identity != event.identity) {
                source->drainQueue();
            }
        }
    };
    receiver->discoverUSBCamerasIfAuthorized();
    settle();
    EXPECT_TRUE(wasLogged("usb: discovered 2 cameras at launch"));
    EXPECT_EQ(receiver->status(), "USB scan found 2 cameras");
    const auto usb = identities("usb-");
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_TRUE(identities("mac-").empty()) << "the USB pass leaves the built-in camera alone";
    // Which port gets the smaller identity is not known beforehand, so the two are sorted before
    // comparing.
    EXPECT_EQ(usb, (std::vector<std::string>{
                       std::min(identityOf("/dev/video0"), identityOf("/dev/video2")),
                       std::max(identityOf("/dev/video0"), identityOf("/dev/video2"))}));
    for (const auto& identity : usb) {
        EXPECT_TRUE(std::regex_match(identity, std::regex("usb-[0-9a-f]{16}"))) << identity;
        EXPECT_EQ(receiver->sharedHubWarning(identity), sharedHub);
        EXPECT_EQ(receiver->localVideoSources.at(identity)->camerasOnSameHub(), 2);
        EXPECT_FALSE(receiver->captureOptionsByIdentity.at(identity).empty());
        // Both USB cameras settle for 1280x720, while the built-in one further down, alone on its
        // port, runs at 1920x1080 from the same kind of fake.
        EXPECT_EQ(receiver->localVideoSources.at(identity)->activeFormatText(), "1280x720 @30 jpeg")
            << "the hub's share, whichever camera started first";
        ASSERT_NE(store->slot(identity), nullptr) << "registered with the paired devices";
    }
    EXPECT_EQ(receiver->displayName(usb[0]), store->slot(usb[0])->displayName);
    EXPECT_EQ(store->slot(identityOf("/dev/video0"))->modelName, "Webcam A");
    ASSERT_EQ(cameraEvents.size(), 2u);
    EXPECT_EQ(cameraEvents[0].kind, CameraEvent::Kind::join);
    EXPECT_EQ(cameraEvents[0].detail, "usb");

    receiver->scanMacHostCameras();
    settle();
    EXPECT_EQ(receiver->status(), "Built-in scan found 1 camera");
    const auto builtIn = identities("mac-");
    ASSERT_EQ(builtIn.size(), 1u);
    EXPECT_TRUE(std::regex_match(builtIn[0], std::regex("mac-[0-9a-f]{16}")));
    // The count includes the camera itself: 1 means alone and gives no warning, 2 gives the "1
    // other camera" text.
    EXPECT_EQ(receiver->localVideoSources.at(builtIn[0])->camerasOnSameHub(), 1);
    EXPECT_EQ(receiver->sharedHubWarning(builtIn[0]), std::nullopt);
    EXPECT_EQ(receiver->localVideoSources.at(builtIn[0])->activeFormatText(), "1920x1080 @30 jpeg");
    EXPECT_EQ(identities("usb-"), usb) << "the built-in pass leaves the USB cameras alone";

    // Found again: no second source and no second join.
    const auto first = receiver->localVideoSources.at(usb[0]);
    receiver->scanUSBCameras();
    settle();
    EXPECT_EQ(receiver->localVideoSources.at(usb[0]), first);
    EXPECT_EQ(cameraEvents.size(), 3u);

    // The first frames put a camera of this computer on program, its picture the frame's size.
    pushFrames();
    // Which of the three cameras wins is left open, so the checks below follow whichever identity
    // became active.
    const auto active = receiver->activeCameraIdentity();
    ASSERT_TRUE(active);
    EXPECT_TRUE(receiver->localVideoSources.contains(*active));
    EXPECT_TRUE(receiver->hasProgramSignal());
    const auto format = receiver->localVideoSources.at(*active)->activeFormatDimensions();
    ASSERT_TRUE(format);
    EXPECT_EQ(receiver->latestFrameSize(*active), (Size{format->first, format->second}));
    EXPECT_TRUE(receiver->sourceStatusByIdentity.at(*active).is(SourceStatus::Case::online));
    EXPECT_FALSE(receiver->localVideoSources.at(*active)->latencyMeter().samples().empty());
}

TEST_F(RoomReceiverLocalCamerasTest, UnplugPlugAndAMoveToAnotherPort) {
    attach();
    receiver->discoverUSBCamerasIfAuthorized();
    settle();
    pushFrames();
    const auto a = identityOf("/dev/video0");
    const auto b = identityOf("/dev/video2");
    receiver->setCameraProgram({a}, a);
    ASSERT_EQ(receiver->activeIdentity(), a);

    // Just the event is sent; the sysfs node stays in place. That is why the "added" event further
    // down finds the camera under its old identity.
    script->send({CaptureDeviceEvent::Action::removed, "/dev/video0"});
    queue->advance(0.1);
    settle();
    EXPECT_FALSE(receiver->localVideoSources.contains(a));
    EXPECT_EQ(receiver->sourceStatusByIdentity.at(a), SourceStatus::offline("Device disconnected"));
    EXPECT_EQ(receiver->status(), "USB camera disconnected");
    EXPECT_EQ(receiver->activeIdentity(), b) << "the next camera takes the program";
    EXPECT_FALSE(receiver->failoverReturn()) << "no return to an unplugged camera";
    EXPECT_EQ(receiver->sharedHubWarning(b), std::nullopt) << "alone on its hub now";

    script->send({CaptureDeviceEvent::Action::added, "/dev/video0"});
    queue->advance(0.1);
    settle();
    EXPECT_EQ(receiver->status(), "USB camera connected");
    EXPECT_TRUE(receiver->localVideoSources.contains(a));
    EXPECT_EQ(receiver->activeIdentity(), b) << "a camera arriving beside the program stays off";

    // Unplugging a node without a source still says so.
    script->send({CaptureDeviceEvent::Action::removed, "/dev/video9"});
    queue->advance(0.1);
    EXPECT_EQ(receiver->status(), "USB camera disconnected");

    // Camera B moves to another port of the hub within 60 s: a new identity replaces it.
    sysfs.removeVideoNode("video2");
    script->send({CaptureDeviceEvent::Action::removed, "/dev/video2"});
    queue->advance(10);
    settle();
    // Same vendor, product and name as before, with port 2.3 in place of 2.2. The port alone is
    // enough to give a different identity.
    auto moved = sysfs.addUSBDevice(1, "2.3", 0x046d, 0x0826, "480");
    sysfs.addVideoNode("video2", moved, 0, 0, "Webcam B");
    const auto c = identityOf("/dev/video2");
    ASSERT_NE(c, b);
    script->send({CaptureDeviceEvent::Action::added, "/dev/video2"});
    queue->advance(0.1);
    settle();
    pushFrames();
    EXPECT_TRUE(receiver->localVideoSources.contains(c));
    // The whole list is compared, so a second move message, or one for camera A, would fail here.
    EXPECT_EQ(logged("usb"), (std::vector<std::string>{"camera moved " + b + "\u2192" + c}));
    EXPECT_EQ(store->slot(b), nullptr) << "the old identity is forgotten";
}

// Two kinds of pause are kept apart: togglePauseCamera() for one camera and pause() for the whole
// receiver. resume() may lift the second but has to leave the first.
TEST_F(RoomReceiverLocalCamerasTest, PauseAndResumeKeepTheOperatorsPausedCameraStopped) {
    attach();
    receiver->discoverUSBCamerasIfAuthorized();
    settle();
    pushFrames();
    const auto a = identityOf("/dev/video0");
    const auto b = identityOf("/dev/video2");
    receiver->togglePauseCamera(a);
    settle();
    EXPECT_FALSE(cameras["/dev/video0"]->isStreaming()) << "a paused local camera stops";

    receiver->pause();
    settle();
    EXPECT_FALSE(cameras["/dev/video2"]->isStreaming());
    EXPECT_TRUE(receiver->sourceStatusByIdentity.at(b).is(SourceStatus::Case::paused));
    EXPECT_TRUE(receiver->connectedIdentities().contains(b)) << "still registered";

    receiver->resume();
    settle();
    pushFrames();
    EXPECT_TRUE(cameras["/dev/video2"]->isStreaming());
    EXPECT_FALSE(cameras["/dev/video0"]->isStreaming()) << "the operator's pause holds";
    EXPECT_TRUE(receiver->localVideoSources.at(a)->status().is(SourceStatus::Case::paused));
    EXPECT_EQ(receiver->activeIdentity(), b);

    // The second toggle lifts the operator's own pause, and the camera streams again.
    receiver->togglePauseCamera(a);
    settle();
    EXPECT_TRUE(cameras["/dev/video0"]->isStreaming());
}

TEST_F(RoomReceiverLocalCamerasTest, WithoutAccessNothingIsRegistered) {
    // Set before discovery, so that the very first listing meets the refusal.
    for (const auto& [path, camera] : cameras) {
        camera->fail("open", EACCES);
    }
    attach();
    // The return value reflects the last finished listing. There is none at this point, so the
    // answer is true; after settle() the same call returns false.
    EXPECT_TRUE(receiver->discoverUSBCamerasIfAuthorized()) << "nothing seen yet";
    settle();
    EXPECT_TRUE(wasLogged("usb: camera permission not granted \u2014 Scan USB requests it"));
    EXPECT_TRUE(receiver->localVideoSources.empty());
    EXPECT_FALSE(receiver->discoverUSBCamerasIfAuthorized()) << "the last pass saw a refusal";
    settle();

    const std::string denied =
        "Camera access denied \u2014 give this user access to the camera device (video group)";
    const std::string plugged = "USB camera connected \u2014 scan after granting camera access";
    receiver->scanUSBCameras();
    settle();
    EXPECT_EQ(receiver->status(), denied);
    script->send({CaptureDeviceEvent::Action::added, "/dev/video0"});
    queue->advance(0.1);
    settle();
    EXPECT_EQ(receiver->status(), plugged);
    EXPECT_TRUE(receiver->localVideoSources.empty());
    receiver->scanMacHostCameras();
    settle();
    EXPECT_EQ(receiver->status(), denied);

    // Undecided: the requester is asked once per scan; a refusal registers nothing.
    int asked = 0;
    bool grant = false;
    // From here the provider's answer is used in place of what the listing showed, which brings
    // the requester into play.
    receiver->cameraAuthorizationProvider = [](const auto&) {
        return Authorization::notDetermined;
    };
    receiver->cameraAccessRequester = [&](std::function<void(bool)> answer) {
        ++asked;
        // Answers on the spot, before the requester returns, so the receiver must cope with a
        // reply that arrives inside its own call.
        answer(grant);
    };
    receiver->scanUSBCameras();
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(receiver->status(), denied);
    EXPECT_TRUE(receiver->localVideoSources.empty());
}

TEST(RoomReceiverCameraAccess, TheListingDecidesAccess) {
    // Code 0 stands for a device that opened; other codes are recorded as the error of a failed
    // open.
    auto node = [](int code) {
        CaptureDevice device;
        if (code != 0) {
            device.openError = "refused";
            device.openErrorCode = code;
        }
        return device;
    };
    struct Case {
        std::vector<CaptureDevice> listed;
        Authorization expected;
    };
    // Access is denied when devices were listed and all of them were refused with EACCES or EPERM.
    // One that opens is enough to authorize, as in EACCES plus 0. An empty list and EBUSY say
    // nothing about permission, so both count as authorized.
    for (const auto& c :
         {Case{{}, Authorization::authorized}, Case{{node(EACCES)}, Authorization::denied},
          Case{{node(EPERM), node(EACCES)}, Authorization::denied},
          Case{{node(EACCES), node(0)}, Authorization::authorized},
          Case{{node(EBUSY)}, Authorization::authorized}}) {
        EXPECT_EQ(RoomReceiver::authorizationFromListing(c.listed), c.expected);
    }
}

// Uses the real collaborators, so the outcome depends on the machine. A source registered by the
// launch pass skips the test instead of failing it.
TEST_F(RoomReceiverLocalCamerasTest, TheSystemListerFindsNothingHereAndStopsCleanly) {
    receiver->attachLocalCameras(RoomReceiver::systemLocalCameraCollaborators());
    receiver->discoverUSBCamerasIfAuthorized();
    settle();
    if (!receiver->localVideoSources.empty()) {
        GTEST_SKIP() << "this machine has a camera";
    }
    EXPECT_TRUE(wasLogged("usb: discovered 0 cameras at launch"));
    EXPECT_EQ(receiver->status(), "No USB cameras found");
    receiver->scanMacHostCameras();
    settle();
    EXPECT_EQ(receiver->status(), "No built-in camera found");
}

}  // namespace
}  // namespace lumetra
