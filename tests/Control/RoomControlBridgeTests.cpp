/*
 * Feeds raw data-topic messages to the bridge and checks which of three outcomes each one gets:
 * rejected with an error, handled through the hub, or handed back as a phone-specific action. On
 * the way a message meets rate limits, a check of the sender's class, a check of the action and,
 * for activation, a debounce. The bridge and its aggregate limiter read the same fixture clock, so
 * limits recover only when a test moves it. Effects are then read from the receiver, the hub's
 * command log and the captured log lines.
 */
#include "Control/RoomControlBridge.h"

#include "Control/ControlHubTestSupport.h"
#include "Pairing/PairedDevicesStore.h"
#include "Receiver/RoomReceiver.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra {
namespace {

using Transition = ReceiverControlling::CameraTransition;

// A bridge over a real hub and a real paired-devices store: "camera-1" and "camera-3" are
// companion-app cameras, "camera-21" a browser camera, "camera-4" blocked.
class RoomControlBridgeTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        for (const char* identity : {"camera-1", "camera-3", "camera-21"}) {
            receiver.addCamera({.identity = identity});
        }
        makeHub();
        PairedDevicesStore::Configuration configuration;
        configuration.directory = folder.path();
        configuration.health = health;
        configuration.mainQueue = queue;
        configuration.coalesceSaves = false;
        store = PairedDevicesStore::make(configuration);
        store->registerCamera("camera-1", CameraSourceKind::wifi, std::nullopt, std::nullopt);
        store->registerCamera("camera-3", CameraSourceKind::wifi, std::nullopt, std::nullopt);
        store->registerCamera("camera-4", CameraSourceKind::wifi, std::nullopt, std::nullopt);
        store->blockCamera("camera-4");
        // The store chooses the identity of a browser client itself. The fatal assertion keeps the
        // test body from running if the choice is not the one the tests rely on.
        ASSERT_EQ(store->admitWebClient(std::nullopt, true).identity, "camera-21");
        // Runs the work already queued during setup, so that it does not mix with what a test
        // triggers.
        queue->runUntilIdle();
        // Both lambdas read the member `now`, so one assignment moves the aggregate limit, the
        // lanes and the debounce together.
        bridge = std::make_unique<RoomControlBridge>(
            *hub, SenderPolicy::paired(store), ControlAggregateLimiter([this] { return now; }),
            [this] { return now; });
    }

    RoomControlBridge::LegacyOutcome send(const std::string& bytes,
                                          std::optional<std::string> sender) {
        return bridge->receive(bytes, sender);
    }

    // Gives nullopt for handled and for phone-specific outcomes alike, so an absent error shows
    // that the message was accepted but not by which route.
    static std::optional<ControlError> errorOf(const RoomControlBridge::LegacyOutcome& outcome) {
        if (const auto* rejected = outcome.rejected()) {
            return rejected->error;
        }
        return std::nullopt;
    }

    // Reads the hub's own command log, which makes it the proof that a message got through the
    // bridge: one refused by the bridge leaves no entry here.
    std::vector<ControlHub::HubLogEntry> logged(std::string_view type) const {
        std::vector<ControlHub::HubLogEntry> found;
        for (auto& entry : hub->recentCommands()) {
            if (entry.commandType == type) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // Declared before the store that works in this directory, so it is destroyed after the store
    // member and the bridge.
    testing::TempDir folder;
    std::shared_ptr<PairedDevicesStore> store;
    std::unique_ptr<RoomControlBridge> bridge;
    testing::LogCapture logs;
    // In seconds. It stands still unless a test changes it, so messages sent in a loop arrive at
    // the same instant.
    double now = 100;
};

TEST_F(RoomControlBridgeTest, ClassifiesSendersByIdentityAndTheStore) {
    const auto policy = SenderPolicy::paired(store);
    // A "controller-" name is enough to be a controller, without an entry in the store. The
    // unregistered "camera-7" gets the narrower browser class and not the paired one, and the
    // blocked "camera-4" gets nothing although its name has the camera prefix.
    const std::vector<std::pair<std::optional<std::string>, SenderClass>> cases{
        {std::nullopt, SenderClass::untrusted},       {std::string(), SenderClass::untrusted},
        {"controller-desk", SenderClass::controller}, {"mac-receiver", SenderClass::untrusted},
        {"camera-1", SenderClass::pairedNative},      {"camera-21", SenderClass::webGuest},
        {"camera-7", SenderClass::webGuest},          {"camera-4", SenderClass::untrusted},
    };
    for (const auto& [identity, expected] : cases) {
        EXPECT_EQ(policy.classOf(identity), expected) << identity.value_or("<none>");
    }
    // The policy was made before this block and still reports it, so the class is looked up at
    // each call. Blocking also outranks the "controller-" name.
    store->blockCamera("controller-desk");
    EXPECT_EQ(policy.classOf("controller-desk"), SenderClass::untrusted);
}

TEST_F(RoomControlBridgeTest, ThePermissionMatrix) {
    struct Case {
        std::string_view action;
        bool controller, pairedNative, webGuest;
    };
    // Controllers may not send the actions by which a phone reports on itself, such as "battery".
    // The unknown "mystery" is allowed for a controller, so that such an action can go on to be
    // answered as not understood instead of as unauthorized.
    const Case cases[]{
        {"activate", false, true, true},        {"battery", false, true, true},
        {"camera-role", false, true, true},     {"state-request", true, true, true},
        {"set-active", true, true, false},      {"zoom-in", true, true, false},
        {"next-camera", true, true, false},     {"camera.switch", true, false, false},
        {"camera.mix.set", true, false, false}, {"mystery", true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SenderPolicy::allowed(c.action, SenderClass::controller), c.controller)
            << c.action;
        EXPECT_EQ(SenderPolicy::allowed(c.action, SenderClass::pairedNative), c.pairedNative)
            << c.action;
        EXPECT_EQ(SenderPolicy::allowed(c.action, SenderClass::webGuest), c.webGuest) << c.action;
        EXPECT_FALSE(SenderPolicy::allowed(c.action, SenderClass::untrusted)) << c.action;
    }
}

TEST_F(RoomControlBridgeTest, UntrustedSendersAreRefusedAndLoggedOncePerReason) {
    for (const auto& sender : {std::optional<std::string>(), std::optional<std::string>("camera-4"),
                               std::optional<std::string>("someone")}) {
        // Each of the three messages is refused with the full error, but the log checks below
        // expect one line per sender: repetition is dropped from the log, not from the answer.
        for (int i = 0; i < 3; ++i) {
            const auto error = errorOf(send(R"({"action":"battery","level":0.5})", sender));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, ControlErrorCode::unauthorized);
            EXPECT_EQ(error->message, "sender is not an authorized room control participant");
            EXPECT_FALSE(error->id);
        }
        // Even a refused sender gets a lane, because its messages are counted before its class
        // leads to a refusal.
        EXPECT_TRUE(bridge->hasLane(sender));
    }
    EXPECT_EQ(logs.count(LogCategory::control,
                         "[RoomControlBridge] rejected data message from <none>: unauthorized "
                         "sender"),
              1u);
    EXPECT_EQ(logs.count(LogCategory::control, "from camera-4: unauthorized sender"), 1u);
    EXPECT_EQ(logs.count(LogCategory::control, "from someone: unauthorized sender"), 1u);
}

TEST_F(RoomControlBridgeTest, APhonesEleventhMessageInASecondIsRateLimited) {
    for (int i = 0; i < 10; ++i) {
        // Ten messages 0.01 s apart span about a tenth of a second, so the eleventh falls well
        // within the same second.
        now += 0.01;
        ASSERT_TRUE(send(R"({"action":"battery","level":0.9})", "camera-21").phoneSpecific()) << i;
    }
    for (int i = 0; i < 3; ++i) {
        const auto error = errorOf(send(R"({"action":"battery"})", "camera-21"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, ControlErrorCode::rateLimited);
        EXPECT_EQ(error->message, "room data topic rate limit exceeded for this sender");
    }
    EXPECT_EQ(logs.count(LogCategory::control, "from camera-21: rate limited"), 1u);
    // Another phone has its own lane.
    EXPECT_TRUE(send(R"({"action":"battery"})", "camera-1").phoneSpecific());
    // The clock stood still during the refusals, so this puts even the last accepted message about
    // a second back and the lane is open again.
    now += 1.0;
    EXPECT_TRUE(send(R"({"action":"battery"})", "camera-21").phoneSpecific());
}

TEST_F(RoomControlBridgeTest, AControllersPanicPassesItsExhaustedLimit) {
    const std::string controller = "controller-desk";
    // The clock does not move here: 200 messages pass in one instant and the 201st is refused,
    // which leaves the lane full for the panic checks.
    for (int i = 0; i < 200; ++i) {
        ASSERT_FALSE(errorOf(send(R"({"action":"state-request"})", controller))) << i;
    }
    const auto limited = errorOf(send(R"({"action":"state-request"})", controller));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->code, ControlErrorCode::rateLimited);

    // The lane is still full, so only the exemption lets these through. It covers both forms of a
    // panic: the "panic" type and a "trigger.fire" whose name is "panic".
    EXPECT_TRUE(send(R"({"sv":1,"type":"panic","id":"p-1"})", controller).handled());
    EXPECT_TRUE(
        send(R"({"sv":1,"type":"trigger.fire","id":"p-2","name":"panic"})", controller).handled());
    // A trigger of another name and a panic without "sv" are not panics.
    EXPECT_TRUE(errorOf(send(R"({"sv":1,"type":"trigger.fire","id":"t","name":"x"})", controller)));
    EXPECT_TRUE(errorOf(send(R"({"type":"panic"})", controller)));
    EXPECT_EQ(logged("panic").size(), 1u);
    // One entry, not two: the trigger named "x" was stopped by the limit and did not reach the
    // hub.
    EXPECT_EQ(logged("trigger.fire").size(), 1u);
    // A phone's panic envelope is limited like any of its messages.
    for (int i = 0; i < 10; ++i) {
        // Ten messages fill the phone's lane, which is far smaller than a controller's.
        send(R"({"action":"battery"})", "camera-1");
    }
    const auto phone = errorOf(send(R"({"sv":1,"type":"panic","id":"p-3"})", "camera-1"));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->code, ControlErrorCode::rateLimited);
}

TEST_F(RoomControlBridgeTest, ActivationIsDebouncedPerSender) {
    auto activate = [&] { return send(R"({"action":"activate"})", "camera-1"); };
    ASSERT_TRUE(activate().phoneSpecific());
    // Activate and deactivate share one timestamp per sender. The activation was accepted at 100,
    // so a deactivate at 100.4 comes too early even though it is the opposite action.
    now += 0.4;
    const auto error = errorOf(send(R"({"action":"deactivate"})", "camera-1"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ControlErrorCode::rateLimited);
    EXPECT_EQ(error->message, "activate/deactivate too frequent for this sender");
    EXPECT_EQ(logs.count(LogCategory::control, "from camera-1: activate/deactivate debounced"), 1u);
    // The refusal did not move the timestamp: 0.5 s after the accepted one passes.
    now += 0.1;
    const auto again = activate();
    ASSERT_TRUE(again.phoneSpecific());
    EXPECT_EQ(again.phoneSpecific()->action, "activate");
    // Another phone is not held back.
    EXPECT_TRUE(send(R"({"action":"activate"})", "camera-21").phoneSpecific());
}

TEST_F(RoomControlBridgeTest, SelfScopedActionsActOnTheSenderOnly) {
    const auto outcome =
        send(R"({"action":"battery","identity":"camera-3","level":0.4})", "camera-1");
    ASSERT_TRUE(outcome.phoneSpecific());
    EXPECT_EQ(outcome.phoneSpecific()->action, "battery");
    // The claimed "camera-3" has been replaced by the sender's own identity, so a phone cannot
    // report a battery level for another camera; the other fields are untouched.
    EXPECT_EQ(outcome.phoneSpecific()->json,
              nlohmann::json::parse(R"({"action":"battery","identity":"camera-1","level":0.4})"));
    // "type" serves when there is no string "action"; the rest is handed on unchanged.
    const auto viaType = send(R"({"action":7,"type":"state-request","identity":"x"})", "camera-21");
    ASSERT_TRUE(viaType.phoneSpecific());
    EXPECT_EQ(viaType.phoneSpecific()->action, "state-request");
    // Here the identity is kept as sent: the replacement applies to an action like "battery" but
    // not to "state-request".
    EXPECT_EQ(viaType.phoneSpecific()->json["identity"], "x");
}

TEST_F(RoomControlBridgeTest, ABrowserCameraMayNotSteerTheProgram) {
    for (const char* action : {"set-active", "zoom-in"}) {
        const auto error =
            errorOf(send(std::string(R"({"action":")") + action + R"("})", "camera-21"));
        ASSERT_TRUE(error) << action;
        EXPECT_EQ(error->code, ControlErrorCode::unauthorized);
        // The error names the action, while the log line checked below does not, so refusals of
        // two different actions still leave a single line.
        EXPECT_EQ(error->message,
                  std::string("action `") + action + "` is not allowed for this sender");
    }
    EXPECT_EQ(logs.count(LogCategory::control, "from camera-21: action not allowed for sender"),
              1u);
    // The refusal concerns the action and not the sender, who can go on sending what its class
    // allows.
    EXPECT_TRUE(send(R"({"action":"battery"})", "camera-21").phoneSpecific());
    EXPECT_TRUE(send(R"({"action":"state-request"})", "camera-21").phoneSpecific());
    EXPECT_TRUE(receiver.activeCameraIdentities().empty());
}

TEST_F(RoomControlBridgeTest, SetActiveFromAPhoneSwitchesTheProgram) {
    // With neither an identity nor a transition given, the sender itself goes on the program and
    // the transition is a cut.
    ASSERT_TRUE(send(R"({"action":"set-active"})", "camera-1").handled());
    EXPECT_EQ(receiver.activeCameraIdentity(), "camera-1");
    EXPECT_EQ(receiver.lastTransition, Transition::cut);

    ASSERT_TRUE(
        send(R"({"action":"set-active","identity":"camera-3","transition":"dissolve"})", "camera-1")
            .handled());
    EXPECT_EQ(receiver.activeCameraIdentity(), "camera-3");
    EXPECT_EQ(receiver.lastTransition, Transition::dissolve);

    // An unknown transition does not fail the command but falls back to a cut. The previous switch
    // was a dissolve, so the cut seen here was set by this one.
    ASSERT_TRUE(
        send(R"({"action":"set-active","identity":"camera-1","transition":"wipe"})", "camera-1")
            .handled());
    EXPECT_EQ(receiver.lastTransition, Transition::cut);

    const auto switches = logged("camera.switch");
    ASSERT_EQ(switches.size(), 3u);
    for (const auto& entry : switches) {
        // The prefix "lk-legacy-" is 10 characters long, so substr(10) below leaves just the UUID.
        EXPECT_TRUE(entry.commandID.starts_with("lk-legacy-")) << entry.commandID;
        EXPECT_TRUE(UUID::parse(entry.commandID.substr(10))) << entry.commandID;
        EXPECT_EQ(entry.outcome, "ack");
        EXPECT_FALSE(entry.detail);
        // Commands the bridge makes from legacy messages share one connection identifier, while
        // each has a command identifier of its own.
        EXPECT_EQ(entry.connectionID, switches.front().connectionID);
    }
    EXPECT_TRUE(switches.front().connectionID);
    EXPECT_NE(switches[0].commandID, switches[1].commandID);
}

TEST_F(RoomControlBridgeTest, ALegacyCommandTheHubRefusesIsStillHandled) {
    // "Handled" means that the hub received the command, not that it succeeded. The sender gets no
    // error back; the refusal appears in the hub's log.
    ASSERT_TRUE(
        send(R"({"action":"camera.switch","identity":"camera-99"})", "controller-desk").handled());
    const auto switches = logged("camera.switch");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].outcome, "error.unknown_address");
    EXPECT_EQ(switches[0].detail, "no camera with identity `camera-99`");
    // A refused switch must not be announced as a change of state; either there are no events at
    // all or the last one is something else.
    EXPECT_TRUE(events.empty() || !events.back().stateChanged());
}

TEST_F(RoomControlBridgeTest, ControllerMixCommands) {
    ASSERT_TRUE(
        send(
            R"({"action":"camera.mix.set","identities":["camera-1","camera-3"],"transition":"flash"})",
            "controller-desk")
            .handled());
    EXPECT_EQ(receiver.activeCameraIdentities(),
              (std::vector<std::string>{"camera-1", "camera-3"}));
    EXPECT_EQ(receiver.lastTransition, Transition::flash);
    // The toggle takes "camera-3" out because the mix above put it in. The hyphenated
    // "camera.mix-toggle", read from "type" here, is logged under the dotted name
    // "camera.mix.toggle".
    ASSERT_TRUE(
        send(R"({"type":"camera.mix-toggle","identity":"camera-3"})", "controller-desk").handled());
    EXPECT_EQ(receiver.activeCameraIdentities(), (std::vector<std::string>{"camera-1"}));
    EXPECT_EQ(logged("camera.mix.set").size(), 1u);
    EXPECT_EQ(logged("camera.mix.toggle").size(), 1u);

    // Not a list of strings: handed to the receiver unchanged.
    const std::string odd = R"({"action":"camera.mix-set","identities":["camera-1",3]})";
    const auto outcome = send(odd, "controller-desk");
    ASSERT_TRUE(outcome.phoneSpecific());
    EXPECT_EQ(outcome.phoneSpecific()->json, nlohmann::json::parse(odd));
    // Still the single entry from the first command, so the malformed list did not reach the hub.
    EXPECT_EQ(logged("camera.mix.set").size(), 1u);
}

TEST_F(RoomControlBridgeTest, ContractEnvelopesComeOnlyFromControllers) {
    ASSERT_TRUE(
        send(R"({"sv":1,"type":"hello","id":"h-1","client":{"name":"deck","role":"controller"}})",
             "controller-desk")
            .handled());
    const auto hellos = logged("hello");
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].outcome, "ack");
    EXPECT_TRUE(hellos[0].connectionID);

    // Even `true` as "sv" makes the message an envelope. A phone may send "state-request" as a
    // legacy action, so the second refusal is due to the envelope alone.
    for (const char* envelope :
         {R"({"sv":1,"type":"camera.switch","id":"s","identity":"camera-3"})",
          R"({"sv":true,"type":"state-request"})"}) {
        const auto error = errorOf(send(envelope, "camera-1"));
        ASSERT_TRUE(error) << envelope;
        EXPECT_EQ(error->code, ControlErrorCode::unauthorized);
        EXPECT_EQ(error->message,
                  "contract envelopes are accepted only from controller-* participants");
    }
    // Two refusals with the same sender and reason leave one line.
    EXPECT_EQ(
        logs.count(LogCategory::control, "from camera-1: contract envelope from non-controller"),
        1u);
    // A string "sv" is no envelope: a legacy action.
    EXPECT_TRUE(send(R"({"sv":"1","action":"battery"})", "camera-1").phoneSpecific());
    // The decoder's own error comes back unchanged.
    const auto decoded =
        errorOf(send(R"({"sv":1,"type":"no.such","id":"n-1"})", "controller-desk"));
    ASSERT_TRUE(decoded);
    // Compared with what the codec itself returns for the same bytes, so the whole error must
    // match and not just its code.
    EXPECT_EQ(decoded,
              ControlCodec::decodeCommand(R"({"sv":1,"type":"no.such","id":"n-1"})").error());
    // The phone's "camera.switch" envelope was refused before it could reach the hub.
    EXPECT_EQ(logged("camera.switch").size(), 0u);
}

TEST_F(RoomControlBridgeTest, MessagesWithoutAnActionOrOfUnknownAction) {
    // Unparsable text, a non-object, an empty object, values that are not strings and empty input
    // all end in the same error. They come from a controller, so that the sender's class is not
    // what refuses them.
    for (const char* bytes : {"not json", "[1,2]", "{}", R"({"action":3,"type":null})", ""}) {
        const auto error = errorOf(send(bytes, "controller-desk"));
        ASSERT_TRUE(error) << bytes;
        EXPECT_EQ(error->code, ControlErrorCode::invalidEnvelope) << bytes;
        EXPECT_EQ(error->message, "data topic message had no action/type");
    }
    // A controller passes the permission check even with an unknown action, so the answer is "not
    // understood" and not "unauthorized".
    const auto unknown = errorOf(send(R"({"action":"dance"})", "controller-desk"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code, ControlErrorCode::unknownType);
    EXPECT_EQ(unknown->message, "legacy data-topic action `dance` is not understood");
    // These errors go back to the caller only; unlike the refusals in the tests above they write
    // no log line.
    EXPECT_TRUE(logs.matching(LogCategory::control, "RoomControlBridge").empty());
}

TEST_F(RoomControlBridgeTest, LanesAndLoggedKeysAreBounded) {
    for (int i = 0; i < 600; ++i) {
        // Spreads the 600 messages over 6 s, so that they do not all count as one burst at a
        // single instant.
        now += 0.01;
        send(R"({"action":"battery"})", "guest-" + std::to_string(i));
    }
    EXPECT_EQ(bridge->laneCount(), RoomControlBridge::maximumLanes);
    // When the lanes are full the earliest sender has lost its lane and the latest has one, so
    // newcomers are still limited individually.
    EXPECT_FALSE(bridge->hasLane("guest-0"));
    EXPECT_TRUE(bridge->hasLane("guest-599"));
    EXPECT_EQ(bridge->loggedRejectionCount(), RoomControlBridge::maximumLoggedRejections);
    // 600 different senders are refused but 512 lines are written: past the bound a new sender is
    // refused without a line, which keeps a flood of identities from flooding the log.
    EXPECT_EQ(logs.count(LogCategory::control, "unauthorized sender"), 512u);

    // A long identity is cut to 64 characters in the log.
    RoomControlBridge fresh(*hub, SenderPolicy::paired(store),
                            ControlAggregateLimiter([this] { return now; }),
                            [this] { return now; });
    fresh.receive(std::string_view("{}"), std::string(100, 'z'));
    EXPECT_EQ(logs.count(LogCategory::control, "from " + std::string(64, 'z') + ": unauthorized"),
              1u);
    // A run of 65 would also contain the 64 matched above, so this check is what proves the cut.
    EXPECT_EQ(logs.count(LogCategory::control, std::string(65, 'z')), 0u);
}

TEST_F(RoomControlBridgeTest, ALanesLimitsStayThoseOfItsFirstClass) {
    // An unknown "camera-" sender's lane is a phone's: 10 a second.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(send(R"({"action":"battery"})", "camera-9").phoneSpecific());
    }
    // Blocking changes the sender's class but leaves its full lane in place. The limit is checked
    // first, so the next message is refused as rate limited and not as unauthorized.
    store->blockCamera("camera-9");
    const auto error = errorOf(send(R"({"action":"battery"})", "camera-9"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ControlErrorCode::rateLimited);
    // With the ten messages more than a second old the lane lets one through, and now the new
    // class decides.
    now += 1.01;
    const auto blocked = errorOf(send(R"({"action":"battery"})", "camera-9"));
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->code, ControlErrorCode::unauthorized);
}

TEST_F(RoomControlBridgeTest, TheAggregateLimitSpansSenders) {
    int refused = 0;
    // 450 messages over three controllers are 150 each, below the 200 that a controller's own lane
    // accepts. The refusals counted here can therefore come only from the limit shared by all
    // senders.
    for (int i = 0; i < 450; ++i) {
        const auto outcome =
            send(R"({"action":"state-request"})", "controller-" + std::to_string(i % 3));
        refused += outcome.rejected() ? 1 : 0;
    }
    EXPECT_EQ(refused, 450 - static_cast<int>(ControlAggregateLimiter::limit));
}

TEST_F(RoomControlBridgeTest, AsTheReceiversIntakeOnlyPhoneActionsComeBack) {
    // A separate bridge, held by a shared pointer as the intake takes it, with lanes of its own;
    // the lane counts below are not affected by the fixture's bridge.
    auto shared = std::make_shared<RoomControlBridge>(
        *hub, SenderPolicy::paired(store), ControlAggregateLimiter([this] { return now; }),
        [this] { return now; });
    const auto intake = RoomReceiver::bridgeIntake(shared, hub);
    auto bytes = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const auto battery = intake(bytes(R"({"action":"battery","level":0.5})"), "camera-21");
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->action, "battery");
    ASSERT_TRUE(battery->json);
    EXPECT_EQ((*battery->json)["identity"], "camera-21");
    // Refused and handled messages end in the bridge.
    EXPECT_FALSE(intake(bytes(R"({"action":"set-active"})"), "camera-21"));
    EXPECT_FALSE(intake(bytes(R"({"action":"battery"})"), std::nullopt));
    // An empty result does not mean failure: this switch is carried out, as the active camera
    // below shows, and leaves nothing for the receiver to do.
    EXPECT_FALSE(intake(bytes(R"({"action":"set-active","identity":"camera-3"})"), "camera-1"));
    EXPECT_EQ(receiver.activeCameraIdentities(), std::vector<std::string>{"camera-3"});
    // Once the hub has gone nothing reaches the bridge.
    const auto lanes = shared->laneCount();
    hub.reset();
    // "camera-3" has not sent anything through this bridge yet, so a message that reached it would
    // add a lane. The unchanged count shows that the intake stops before the bridge.
    EXPECT_FALSE(intake(bytes(R"({"action":"battery"})"), "camera-3"));
    EXPECT_EQ(shared->laneCount(), lanes);
}

}  // namespace
}  // namespace lumetra
