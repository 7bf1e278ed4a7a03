/*
 * Checks how RoomReceiverDiagnostics turns the state of a receiver into the camera and stream
 * lines of the report. The fixture builds a test receiver on a manual queue, and the tests write
 * straight into its public maps and its paired-device store. No step in between is needed, since
 * facts and streamHealthLines read the receiver when they are called.
 */
#include "AppDiagnostics/RoomReceiverDiagnostics.h"

#include "Diagnostics/CameraClientRegistry.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

struct ReceiverDiagnosticsTest : ::testing::Test {
    // Each member is initialised from the one above it: the receiver needs the queue, and the
    // store comes from the receiver. Their order must stay.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver(queue);
    std::shared_ptr<PairedDevicesStore> store = receiver->pairedDevices();

    ReceiverDiagnosticsTest() { queue->adoptCurrentThread(); }

    // Collects the facts anew on each call, so it shows the receiver's present state. An identity
    // without a line is recorded as a failure, but the test goes on with an empty line and can
    // still report the other cameras.
    DiagnosticsReport::CameraLine line(const std::string& identity) {
        for (const auto& camera : RoomReceiverDiagnostics::facts(*receiver).cameras) {
            if (camera.identity == identity) {
                return camera;
            }
        }
        ADD_FAILURE() << identity << " has no line";
        return {};
    }
};

TEST_F(ReceiverDiagnosticsTest, EachPairedSlotGetsItsLineFromTheReceiversMaps) {
    store->registerJoined("camera-31");
    store->registerJoined("camera-32");
    store->registerJoined("camera-33");
    store->registerCamera("usb-9", CameraSourceKind::usb, "h9", "C920");
    // camera-31 is charging and camera-32 leaves that field out, which separates "80% charging"
    // from a plain "80%".
    receiver->batteryByIdentity["camera-31"] = {.level = 80, .charging = true};
    receiver->batteryByIdentity["camera-32"] = {.level = 80};
    receiver->sourceStatusByIdentity["camera-32"] = SourceStatus::offline("gone");
    receiver->setConnectedIdentities({"camera-31"});
    receiver->admittedRemotePublicationSIDs["camera-31"] = "TR_1";
    // camera-33 has an admitted publication and is then blocked. Its line must say "blocked", so
    // the block takes precedence over the admission.
    receiver->admittedRemotePublicationSIDs["camera-33"] = "TR_3";
    store->blockCamera("camera-33");
    // The registry is shared by the process, so this record outlives the test. Only camera-31 is
    // given a client version here, and it alone is expected to be outdated.
    CameraClientRegistry::shared().record("camera-31", CameraClientRegistry::Kind::web, "0.1.0",
                                          std::nullopt, std::nullopt);

    struct Case {
        std::string identity;
        std::string status;
        std::optional<std::string> battery;
        std::string admission;
        bool outdated;
    };
    for (const Case& c :
         std::vector<Case>{{"camera-31", "Connected", "80% charging", "admitted", true},
                           {"camera-32", "Offline", "80%", "not admitted", false},
                           {"camera-33", "Offline", std::nullopt, "blocked", false},
                           {"usb-9", "Offline", std::nullopt, "not admitted", false}}) {
        const auto camera = line(c.identity);
        EXPECT_EQ(camera.status, c.status) << c.identity;
        EXPECT_EQ(camera.battery, c.battery) << c.identity;
        EXPECT_EQ(camera.admission, c.admission) << c.identity;
        EXPECT_EQ(camera.clientOutdated, c.outdated) << c.identity;
        EXPECT_FALSE(camera.latency) << "no local capture source";
    }
    EXPECT_EQ(line("camera-31").client, "app web 0.1.0");
    const auto facts = RoomReceiverDiagnostics::facts(*receiver);
    // The single block made above appears in this list as well as in the camera's own line.
    EXPECT_EQ(facts.blockedIdentities, (std::vector<std::string>{"camera-33"}));
    EXPECT_EQ(facts.weakCamerasLine, "Weak cameras: none");
    EXPECT_FALSE(facts.webCameraRunning);
    EXPECT_EQ(facts.webCameraListenerState, "not started");
}

TEST_F(ReceiverDiagnosticsTest, StreamHealthLinesAreInCaseInsensitiveIdentityOrder) {
    // Plain byte order would put "Cam-b" first, as capitals sort before small letters. Ignoring
    // case gives cam-a, cam-b, camera-1, because "-" sorts before "e".
    for (const char* identity : {"Cam-b", "cam-A", "camera-1"}) {
        CameraStreamHealth health;
        health.identity = identity;
        health.frameWidth = 1280;
        receiver->streamHealthByIdentity[identity] = health;
    }
    // Only camera-1 gets a height. The others have a width alone, and a resolution with one side
    // unset must print as "--" and not as half a size.
    receiver->streamHealthByIdentity["camera-1"].frameHeight = 720;
    const auto lines = RoomReceiverDiagnostics::streamHealthLines(*receiver);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].identity, "cam-A");
    EXPECT_EQ(lines[1].identity, "Cam-b");
    EXPECT_EQ(lines[2].identity, "camera-1");
    EXPECT_EQ(lines[0].resolution, "--");
    EXPECT_EQ(lines[2].resolution, "1280x720");
}

}  // namespace
}  // namespace lumetra
