/*
 * Feeds a receiver with room events and phone messages, then checks the JSON stage snapshots it
 * broadcasts and the receiver state behind them. Tests enter through direct calls, phone actions
 * or raw data events, and the work these post runs when the manual queue is drained, so messages
 * are read after that. The room's list of published messages grows from the connect onwards, so a
 * test that counts them clears the list, takes a baseline or allows for the two snapshots that
 * connecting leaves there.
 */
#include "Receiver/RoomReceiver.h"

#include "Control/LumetraServerVersion.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "Receiver/ReceiverControlHarness.h"
#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using nlohmann::json;
using testing::RoomReceiverFixtureTest;
using testing::scriptedParticipant;
using Strings = std::vector<std::string>;

class RoomReceiverStageStateTest : public RoomReceiverFixtureTest {
protected:
    // With no snapshot this gives a null json, and indexing that temporary gives null again. A
    // test that expects a null field must therefore check separately that a snapshot was sent.
    json lastState() const {
        const auto states = stageStates();
        return states.empty() ? json() : states.back();
    }
    // A phone action as the bridge hands it on.
    void phone(const std::string& sender, json message) {
        // A message without an action is passed on with an empty one. The queue is drained before
        // returning, so callers can read the resulting snapshots at once.
        const std::string action = message.value("action", "");
        receiver->handlePhoneSpecific(action, message, sender);
        queue->runUntilIdle();
    }
};

// Returned as a set, so a comparison ignores key order but fails on a missing key as well as on an
// extra one.
std::set<std::string> keys(const json& object) {
    std::set<std::string> names;
    for (const auto& [key, value] : object.items()) {
        names.insert(key);
    }
    return names;
}

TEST_F(RoomReceiverStageStateTest, AnEmptyStageHasExactlyTheElevenKeysWithExplicitNulls) {
    connect();
    // One message after the snapshot, one after the connect step.
    ASSERT_EQ(stageStates().size(), 2u);
    const json state = lastState();
    // This proves that the nullable keys are present: a null below was sent as null, not left out.
    EXPECT_EQ(keys(state), (std::set<std::string>{"active", "program", "cameras", "zoom", "paused",
                                                  "roles", "pinned", "macVersion", "names",
                                                  "inputWidth", "inputHeight"}));
    EXPECT_TRUE(state["active"].is_null());
    EXPECT_EQ(state["program"], json::array());
    EXPECT_EQ(state["cameras"], json::array());
    EXPECT_EQ(state["paused"], json::array());
    EXPECT_EQ(state["roles"], json::object());
    EXPECT_TRUE(state["pinned"].is_null());
    EXPECT_EQ(state["names"], json::object());
    EXPECT_EQ(state["zoom"], 1.0);
    EXPECT_TRUE(state["inputWidth"].is_null());
    EXPECT_TRUE(state["inputHeight"].is_null());
    EXPECT_EQ(state["macVersion"], std::string(lumetraServerVersion()));
}

TEST_F(RoomReceiverStageStateTest, TheRosterHasPhonesAndReceivableCamerasButNoBlockedOrPlayback) {
    // The block is in the store before the camera connects, so camera-9 is a participant in the
    // room and must still be filtered out of the snapshot.
    store->reserve("camera-9");
    store->blockCamera("camera-9");
    connect({scriptedParticipant("camera-2", "PA_2"), scriptedParticipant("camera-9", "PA_9"),
             scriptedParticipant("controller-1", "PA_C")});
    receiver->registerPlaybackIdentity("clip:1", "Clip", true);
    // camera-1 is the one phone here with a video track. camera-2 merely joined, which is why it
    // appears under roles but not under cameras.
    joinAndSubscribe("camera-1", "PA_1", "TR_1");
    receiver->setPausedIdentities({"usb-7"});
    // Sends a fresh snapshot after the whole setup, so that the last one reflects every step
    // above.
    receiver->broadcastStageState();
    queue->runUntilIdle();

    const json state = lastState();
    EXPECT_EQ(state["active"], "clip:1") << "a playback on program is still named";
    EXPECT_EQ(state["program"], json::array({"clip:1"}));
    EXPECT_EQ(state["cameras"], json::array({"camera-1"}));
    // Stops the test before the slot is dereferenced. The expected name is read from the store, so
    // the test does not depend on how default names are formed.
    ASSERT_NE(store->slot("camera-1"), nullptr);
    EXPECT_EQ(state["names"], json({{"camera-1", store->slot("camera-1")->displayName}}));
    EXPECT_EQ(state["paused"], json::array({"usb-7"}));
    // A joined phone without video has a role; the blocked one, the controller, a paused USB
    // camera and the playback have none.
    EXPECT_EQ(state["roles"], json({{"camera-1", "static"}, {"camera-2", "static"}}));

    // A role can be set for a phone that has joined but sends no video.
    receiver->setCameraRole(CameraRoleCoordinator::CameraRole::dynamic, "camera-2");
    queue->runUntilIdle();
    EXPECT_EQ(lastState()["roles"]["camera-2"], "dynamic");
}

TEST_F(RoomReceiverStageStateTest, EveryEventSendsItsOwnSnapshotInOrder) {
    connect();
    auto track = joinAndSubscribe("camera-1", "PA_1", "TR_1");
    // Drops the snapshots from connecting and subscribing, so the counts below cover the zoom
    // steps alone.
    room->clearPublished();
    receiver->zoomIn();
    receiver->zoomIn();
    queue->runUntilIdle();
    auto states = stageStates();
    ASSERT_EQ(states.size(), 2u) << "no coalescing";
    // Both zooms run before the queue is drained, yet each snapshot holds the value at its own
    // step: 1.0 + 0.15, then 1.15 + 0.15. Building the JSON at drain time would show 1.3 twice.
    EXPECT_DOUBLE_EQ(states[0]["zoom"].get<double>(), 1.15);
    EXPECT_DOUBLE_EQ(states[1]["zoom"].get<double>(), 1.3);

    room->clearPublished();
    // The first reset goes from 1.3 to 1.0 and the second changes nothing. With the controller's
    // state request that makes three snapshots.
    phone("camera-1", {{"action", "zoom-reset"}});
    phone("camera-1", {{"action", "zoom-reset"}});
    phone("controller-1", {{"action", "state-request"}});
    EXPECT_EQ(stageStates().size(), 3u) << "a reset at 1.0 still broadcasts";
    EXPECT_EQ(lastState()["active"], "camera-1");
    EXPECT_EQ(lastState()["program"], json::array({"camera-1"}));

    room->clearPublished();
    unsubscribe("camera-1", "TR_1", track);
    // Needed before the null check, which would also pass if nothing had been sent. The number of
    // snapshots for an unsubscribe is left open.
    EXPECT_FALSE(stageStates().empty());
    EXPECT_TRUE(lastState()["active"].is_null());
}

TEST_F(RoomReceiverStageStateTest, ActivatePinsAReceivableSenderAloneOnProgram) {
    connect();
    joinAndSubscribe("camera-1", "PA_1", "TR_1");
    joinAndSubscribe("camera-2", "PA_2", "TR_2");
    // The first camera to deliver video takes the program, and a second one does not displace it.
    ASSERT_EQ(receiver->activeIdentity(), "camera-1");

    phone("camera-3", {{"action", "activate"}});
    EXPECT_EQ(receiver->activeIdentity(), "camera-1") << "not receivable";
    // One activate has three effects: camera-2 replaces camera-1 on program, becomes the pinned
    // identity and gets the dynamic role.
    phone("camera-2", {{"action", "activate"}});
    EXPECT_EQ(receiver->activeCameraIdentities(), Strings{"camera-2"});
    EXPECT_EQ(receiver->cameraRoleCoordinator.pinnedIdentity, "camera-2");
    EXPECT_EQ(lastState()["pinned"], "camera-2");
    EXPECT_EQ(lastState()["roles"]["camera-2"], "dynamic");

    // The role text is case-sensitive. "Dynamic" does not match and falls back to fixed, which
    // shows here because activate had just made the camera dynamic.
    phone("camera-2", {{"action", "camera-role"}, {"role", "Dynamic"}});
    EXPECT_EQ(receiver->cameraRole("camera-2"), CameraRoleCoordinator::CameraRole::fixed);
    EXPECT_FALSE(receiver->cameraRoleCoordinator.pinnedIdentity) << "fixed unpins";
}

TEST_F(RoomReceiverStageStateTest, CapabilitiesKeepAtMost32ValidSizesAndMayClearTheSelection) {
    connect();
    joinAndSubscribe("camera-1", "PA_1", "TR_1");
    json sizes = json::array();
    for (int i = 1; i <= 40; ++i) {
        sizes.push_back({{"width", i * 10}, {"height", i}, {"label", std::to_string(i)}});
    }
    // Index 1 holds size 2 and index 2 holds size 3. One gets a zero width, the other a height of
    // the wrong type; both are dropped without rejecting the rest.
    sizes[1]["width"] = 0;
    sizes[2]["height"] = "9";
    phone("camera-1", {{"action", "capabilities"}, {"captureSizes", sizes}});
    const auto& stored = receiver->captureOptionsByIdentity.at("camera-1");
    // The limit applies before validation, so invalid entries use up places: 32 - 2 = 30, ending
    // at 320x32. Validating first would keep 32 sizes and end at 340x34.
    ASSERT_EQ(stored.size(), 30u) << "32 taken, two of them invalid";
    EXPECT_EQ(stored.front(), (CameraCaptureOption{10, 1, "1"}));
    EXPECT_EQ(stored.back(), (CameraCaptureOption{320, 32, "32"}));

    // One element that is not an object: the message is ignored whole.
    phone("camera-1", {{"action", "capabilities"}, {"captureSizes", json::array({1})}});
    // A bad field costs one entry, but a non-object element leaves the earlier list untouched.
    EXPECT_EQ(receiver->captureOptionsByIdentity.at("camera-1").size(), 30u);

    receiver->setSelectedCapture(CameraCaptureOption{10, 1, "1"});
    queue->runUntilIdle();
    EXPECT_EQ(lastState()["inputWidth"], 10);
    room->clearPublished();
    // The new list still offers the selected 10x1, so the selection stays and no snapshot is sent.
    phone("camera-1",
          {{"action", "capabilities"},
           {"captureSizes", json::array({{{"width", 10}, {"height", 1}, {"label", "1"}}})}});
    EXPECT_TRUE(receiver->selectedCapture());
    EXPECT_TRUE(stageStates().empty());
    // An empty array is a valid message, unlike the malformed one above. It removes the selected
    // size from the offer, which clears the selection and sends one snapshot.
    phone("camera-1", {{"action", "capabilities"}, {"captureSizes", json::array()}});
    EXPECT_FALSE(receiver->selectedCapture());
    ASSERT_EQ(stageStates().size(), 1u);
    EXPECT_TRUE(lastState()["inputWidth"].is_null());
}

TEST_F(RoomReceiverStageStateTest, BatteryReportsAreClampedAndAndroidClientsRecorded) {
    connect();
    // camera-7 has not joined the room, and its report is stored all the same. Level 150 is
    // clamped to 100, thermal status 9 to 6, and a blank label counts as none.
    phone("camera-7", {{"action", "battery"},
                       {"level", 150},
                       {"thermalStatus", 9},
                       {"thermalLabel", "   "},
                       {"app", "android"},
                       {"appVersion", "2.1.0"},
                       {"identity", "camera-8"}});
    const auto& battery = receiver->batteryByIdentity.at("camera-7");
    EXPECT_EQ(battery.level, 100);
    EXPECT_EQ(battery.thermalStatus, 6);
    EXPECT_EQ(battery.thermalLabel, std::nullopt);
    EXPECT_FALSE(receiver->batteryByIdentity.contains("camera-8")) << "the sender wins";
    ASSERT_TRUE(CameraClientRegistry::shared().info("camera-7"));
    EXPECT_EQ(CameraClientRegistry::shared().info("camera-7")->version, "2.1.0");

    // A boolean is not accepted as a number, so the stored level stays.
    phone("camera-7", {{"action", "battery"}, {"level", true}});
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-7").level, 100) << "unchanged";
    // Fractions are rounded, not cut off: 42.6 becomes 43.
    phone("camera-7", {{"action", "battery"}, {"level", 42.6}});
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-7").level, 43);
    // The two snapshots are those from connecting.
    EXPECT_TRUE(stageStates().size() == 2u) << "battery reports do not broadcast";
}

TEST_F(RoomReceiverStageStateTest, ControlDataGoesThroughTheBridgeAndOtherTopicsNowhere) {
    connect();
    std::vector<std::string> seen;
    // This bridge notes sender and raw bytes and answers each call with zoom-in, so the zoom shows
    // how many of its answers were carried out.
    receiver->controlBridge =
        [&](const std::vector<std::uint8_t>& bytes,
            const std::optional<std::string>& sender) -> std::optional<RoomReceiver::PhoneAction> {
        seen.push_back(sender.value_or("none") + ":" + std::string(bytes.begin(), bytes.end()));
        return RoomReceiver::PhoneAction{"zoom-in",
                                         std::make_shared<const json>(json{{"action", "zoom-in"}})};
    };
    const std::string text = R"({"action":"zoom-in"})";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    room->events().dataReceived(bytes, "lumetra-state", "camera-1");
    room->events().dataReceived(bytes, "lumetra-control", "camera-1");
    // A missing sender does not stop the message here; judging it is left to the bridge.
    room->events().dataReceived(bytes, "lumetra-control", std::nullopt);
    queue->runUntilIdle();
    EXPECT_EQ(seen, (Strings{"camera-1:" + text, "none:" + text}));
    // Two bridged messages give 1.0 + 2 x 0.15. A third, from the other topic, would give 1.45.
    EXPECT_DOUBLE_EQ(receiver->remoteZoomScale(), 1.3);
}

// The application's wiring: a controller's envelope runs in the hub, a browser camera's is
// refused and its battery report reaches the receiver, a sender without identity or blocked in
// the receiver's store gets nowhere, and nothing is answered on the data channel.
TEST_F(RoomReceiverStageStateTest, TheInstalledBridgeRunsControllersAndHandsPhonesBack) {
    // Declared before the harness, whose clock callback reads it by reference.
    double bridgeNow = 50;
    testing::ReceiverControlHarness control(
        receiver, queue, [&] { return bridgeNow; }, folder.path());
    connect();
    const auto sent = room->published().size();
    auto send = [&](const std::string& text, std::optional<std::string> sender) {
        room->events().dataReceived(std::vector<std::uint8_t>(text.begin(), text.end()),
                                    "lumetra-control", sender);
        queue->runUntilIdle();
    };
    // The text stops after "value": so that each send supplies the number and the closing brace.
    const std::string envelope = R"({"sv":1,"id":"p-1","type":"param.set","path":")" +
                                 std::string(testing::ReceiverControlHarness::lookPath) +
                                 R"(","value":)";
    send(envelope + "9}", "controller-desk");
    EXPECT_DOUBLE_EQ(control.lookValue(), 9);
    // The value differs from the 9 already set, so a wrongly executed envelope would show.
    send(envelope + "3}", "camera-1");
    EXPECT_DOUBLE_EQ(control.lookValue(), 9) << "an envelope from a camera is refused";
    send(R"({"action":"battery","level":57})", "camera-1");
    ASSERT_TRUE(receiver->batteryByIdentity.contains("camera-1"));
    EXPECT_EQ(receiver->batteryByIdentity.at("camera-1").level, 57);
    // The identity in the message body does not stand in for a missing sender.
    send(R"({"action":"battery","level":58,"identity":"camera-2"})", std::nullopt);
    EXPECT_FALSE(receiver->batteryByIdentity.contains("camera-2"));
    // The senders are classed by the receiver's own store.
    store->blockCamera("camera-3");
    send(R"({"action":"battery","level":59})", "camera-3");
    EXPECT_FALSE(receiver->batteryByIdentity.contains("camera-3"));
    // Counts every published message, not just stage snapshots, so a reply of another kind would
    // fail too.
    EXPECT_EQ(room->published().size(), sent) << "nothing is sent back";
}

}  // namespace
}  // namespace lumetra
