/*
 * Builds a snapshot of the receiver's stage, sends it to the room as JSON, and carries out what
 * phones ask for. installControlBridge stores a function from bridgeIntake that turns raw bytes
 * into an action name with its JSON, the pair that handlePhoneSpecific takes. Actions change the
 * program, zoom, camera roles, capture options or battery table. broadcastStageState serves both a
 * phone's state request and a role change, and it reads the live fields, so it has to run after
 * the change it reports.
 */
#include "CameraBookkeeping/BatteryTelemetry.h"
#include "Control/RoomControlBridge.h"
#include "Diagnostics/CameraClientRegistry.h"
#include "Receiver/RoomReceiver.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumetra {

// MARK: The stage state

StageState RoomReceiver::stageState() const {
    StageState state;
    state.active = active_;
    state.program = program_;
    state.cameras = orderedCameraIDs(false);
    state.zoom = remoteZoomScale_;
    state.paused = pausedIdentities_;
    std::vector<std::string> participants;
    // Without a room the participant list stays empty, and the roster is still built from the
    // known cameras, the paused identities and the two predicates.
    if (room) {
        for (const auto& participant : room->remoteParticipants()) {
            if (participant.identity) {
                participants.push_back(*participant.identity);
            }
        }
    }
    for (const auto& identity : StageState::roster(
             state.cameras, pausedIdentities_, participants,
             [this](const std::string& identity) {
                 // Without a store no identity counts as blocked.
                 return store && store->blockedIdentities().contains(identity);
             },
             [this](const std::string& identity) { return playback_.contains(identity); })) {
        state.roles[identity] = std::string(CameraRoleCoordinator::rawValue(cameraRole(identity)));
    }
    state.pinned = cameraRoleCoordinator.pinnedIdentity;
    state.names = StageState::namesOf(state.cameras, [this](const std::string& identity) {
        // A camera that has no slot in the store is shown under its own identity.
        const auto* slot = store ? store->slot(identity) : nullptr;
        return slot ? slot->displayName : identity;
    });
    state.input = selectedCapture_;
    return state;
}

// The text is made at once but sent from a later main queue item, so it describes the stage at the
// time of the call, not of the send. The queue gets a weak pointer, so a waiting send does not
// keep the receiver alive.
void RoomReceiver::broadcastStageState() {
    if (!room) {
        return;
    }
    std::string text;
    try {
        text = stageState().payload().dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written: nothing is sent.
        return;
    }
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    mainQueue_->post(weak_from_this(), [bytes = std::move(bytes)](RoomReceiver& self) mutable {
        // A send that fails (not connected) is neither logged nor retried.
        self.room->publishData(std::move(bytes), {stateTopic, false, {}},
                               [](std::expected<void, RoomClientError>) {});
    });
}

// The change is announced before the coordinator is touched, and the broadcast comes last so that
// its snapshot reads the new role and pin.
void RoomReceiver::setCameraRole(CameraRoleCoordinator::CameraRole role,
                                 const std::string& identity) {
    publishChange();
    cameraRoleCoordinator.setRole(role, identity);
    broadcastStageState();
}

// MARK: Phone messages

void RoomReceiver::handlePhoneSpecific(const std::string& action, const nlohmann::json& json,
                                       const std::optional<std::string>& sender) {
    // An action name that matches no branch has no effect.
    if (action == "next-camera") {
        activateNextCamera();
    } else if (action == "prev-camera") {
        activatePreviousCamera();
    } else if (action == "zoom-in") {
        zoomIn();
    } else if (action == "zoom-out") {
        zoomOut();
    } else if (action == "zoom-reset") {
        setRemoteZoomScale(1.0);
    } else if (action == "state-request") {
        broadcastStageState();
    } else if (action == "camera-role") {
        if (!sender) {
            return;
        }
        const auto role = json.find("role");
        // Whatever is not exactly the string "dynamic" selects the fixed role: an absent role, a
        // number, or "Dynamic" with a capital.
        const bool dynamic = role != json.end() && role->is_string() && *role == "dynamic";
        setCameraRole(dynamic ? CameraRoleCoordinator::CameraRole::dynamic
                              : CameraRoleCoordinator::CameraRole::fixed,
                      *sender);
    } else if (action == "activate") {
        // The program goes to a sender that is known, not blocked and able to deliver frames;
        // otherwise the request is dropped without an answer.
        if (!sender || (store && store->blockedIdentities().contains(*sender)) ||
            !canReceiveFrames(*sender)) {
            return;
        }
        publishChange();
        cameraRoleCoordinator.activate(*sender);
        // The sender replaces the whole program and does not join the cameras already on it.
        setCameraProgram({*sender}, *sender, CameraTransition::cut);
    } else if (action == "deactivate") {
        if (sender) {
            deactivateCamera(*sender);
        }
    } else if (action == "capabilities") {
        handleCapabilities(json, sender);
    } else if (action == "battery") {
        handleBattery(json, sender);
    }
}

// A malformed message is refused as a whole, while a malformed size inside a good message is
// skipped on its own. An empty captureSizes array is valid: it replaces the sender's earlier
// options with none.
void RoomReceiver::handleCapabilities(const nlohmann::json& json,
                                      const std::optional<std::string>& sender) {
    if (!sender || !json.is_object()) {
        return;
    }
    const auto sizes = json.find("captureSizes");
    if (sizes == json.end() || !sizes->is_array() ||
        !std::all_of(sizes->begin(), sizes->end(), [](const auto& e) { return e.is_object(); })) {
        return;
    }
    std::vector<CameraCaptureOption> options;
    std::size_t taken = 0;
    for (const auto& entry : *sizes) {
        // Skipped entries count towards the limit too, so it bounds the entries looked at, not the
        // options kept.
        if (taken++ == captureSizeLimit) {
            break;
        }
        const auto width = entry.find("width");
        const auto height = entry.find("height");
        const auto label = entry.find("label");
        // The integer test is strict: a width written as 1920.0 is a floating-point number in JSON
        // terms, and its entry is skipped.
        if (width == entry.end() || height == entry.end() || label == entry.end() ||
            !width->is_number_integer() || !height->is_number_integer() || !label->is_string()) {
            continue;
        }
        const auto w = width->get<std::int64_t>();
        const auto h = height->get<std::int64_t>();
        // This also catches unsigned values beyond the signed 64-bit range, which turn negative in
        // the conversion above.
        if (w < 1 || h < 1) {
            continue;
        }
        options.push_back({w, h, label->get<std::string>()});
    }
    // Worked out before the options are moved away below. If the active camera had 1920x1080
    // selected and now lists just 1280x720, the selection is cleared; a list from a camera that is
    // not active leaves it alone.
    const bool keepsSelection =
        !selectedCapture_ || active_ != *sender ||
        std::find(options.begin(), options.end(), *selectedCapture_) != options.end();
    publishChange();
    captureOptionsByIdentity[*sender] = std::move(options);
    if (!keepsSelection) {
        setSelectedCapture(std::nullopt);
    }
}

void RoomReceiver::handleBattery(const nlohmann::json& json,
                                 const std::optional<std::string>& sender) {
    const auto telemetry = BatteryTelemetry::parse(json, sender);
    if (!telemetry) {
        return;
    }
    publishChange();
    // The entry is stamped with this machine's time of arrival and replaces the camera's previous
    // report.
    batteryByIdentity[telemetry->identity] = {telemetry->level, telemetry->charging,
                                              telemetry->thermalStatus, telemetry->thermalLabel,
                                              wallClock()};
    if (telemetry->app == "android" && telemetry->appVersion) {
        CameraClientRegistry::shared().record(
            telemetry->identity, CameraClientRegistry::Kind::android, *telemetry->appVersion,
            telemetry->appBuild, telemetry->sdk);
    }
}

RoomReceiver::ControlBridgeReceive RoomReceiver::bridgeIntake(
    std::shared_ptr<RoomControlBridge> bridge, std::weak_ptr<ControlHub> hub) {
    // The returned function owns the bridge but holds the hub weakly, so storing it does not
    // prolong the hub's life.
    return [bridge = std::move(bridge), hub = std::move(hub)](
               const std::vector<std::uint8_t>& bytes,
               const std::optional<std::string>& sender) -> std::optional<PhoneAction> {
        // The bridge was built on a reference to the hub, so this strong pointer has to last until
        // receive has returned.
        const auto held = hub.lock();
        if (!bridge || !held) {
            return std::nullopt;
        }
        auto outcome = bridge->receive(std::span<const std::uint8_t>(bytes), sender);
        auto* phone = std::get_if<RoomControlBridge::PhoneSpecific>(&outcome.value);
        if (!phone) {
            return std::nullopt;
        }
        // The JSON goes into a shared constant object, so copies of the action share one document.
        return PhoneAction{std::move(phone->action),
                           std::make_shared<const nlohmann::json>(std::move(phone->json))};
    };
}

void RoomReceiver::installControlBridge(const std::shared_ptr<ControlHub>& hub,
                                        MonotonicClock clock) {
    // The bridge classes senders by the store on every message: without one (or a hub) the
    // room's control topic reaches nothing.
    if (!store || !hub) {
        controlBridge = nullptr;
        return;
    }
    // Each call builds a new bridge and a new limiter, so nothing the limiter had counted is
    // carried over.
    controlBridge =
        bridgeIntake(std::make_shared<RoomControlBridge>(*hub, SenderPolicy::paired(store),
                                                         ControlAggregateLimiter(clock), clock),
                     hub);
}

}  // namespace lumetra
