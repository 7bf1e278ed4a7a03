/*
 * Decides what becomes of each room data message. The receive method finds the sender's class and
 * lane, spends rate allowance, turns untrusted senders away and then splits on the "sv" member: a
 * message with a numeric one is a controller envelope, decoded and applied in the hub, while the
 * rest are legacy actions checked against SenderPolicy. Legacy camera switches and mixes become
 * hub commands through runLegacy, and phone actions go back to the caller as PhoneSpecific. A lane
 * per identity holds the limiter, the last activation time and the id handed to the hub.
 */
#include "Control/RoomControlBridge.h"

#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Pairing/PairedDevicesStore.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::string_view controllerPrefix = "controller-";
constexpr std::string_view cameraPrefix = "camera-";
constexpr std::string_view noActionMessage = "data topic message had no action/type";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view action) {
    return std::find(set.begin(), set.end(), action) != set.end();
}

RoomControlBridge::LegacyOutcome reject(ControlErrorCode code, std::string message) {
    ControlError error;
    error.code = code;
    error.message = std::move(message);
    return {RoomControlBridge::Rejected{std::move(error)}};
}

// A number in the sense of the envelope check: booleans count too.
bool hasNumberSV(const nlohmann::json& object) {
    auto sv = object.find("sv");
    return sv != object.end() && (sv->is_number() || sv->is_boolean());
}

const std::string* stringMember(const nlohmann::json& object, std::string_view key) {
    auto value = object.find(key);
    // A member of another type counts as absent. The pointer leads into the given object, so it is
    // valid only while that object lives unchanged.
    return value != object.end() && value->is_string() ? value->get_ptr<const std::string*>()
                                                       : nullptr;
}

// The object's "identity" when it is a string, else the sender, else empty.
std::string targetOf(const nlohmann::json& object, const std::optional<std::string>& sender) {
    // An "identity" that is an empty string is still returned as it is and does not fall back to
    // the sender; callers treat the empty result as no target.
    if (const auto* identity = stringMember(object, "identity")) {
        return *identity;
    }
    return sender.value_or(std::string());
}

std::string legacyCommandID() {
    return "lk-legacy-" + UUID::random().string();
}

}  // namespace

// --- SenderPolicy ---

SenderPolicy SenderPolicy::paired(std::shared_ptr<PairedDevicesStore> with) {
    // The lambda shares ownership of the store, so the store lives at least as long as any copy of
    // the policy.
    return {[store = std::move(with)](const std::optional<std::string>& identity) {
        if (!identity || identity->empty()) {
            return SenderClass::untrusted;
        }
        // Comes before the prefix tests, so a blocked identity is untrusted even when it starts
        // with "controller-".
        if (store->blockedIdentities().contains(*identity)) {
            return SenderClass::untrusted;
        }
        if (identity->starts_with(controllerPrefix)) {
            return SenderClass::controller;
        }
        if (!identity->starts_with(cameraPrefix)) {
            return SenderClass::untrusted;
        }
        // Native standing needs an issued native identity that appears in none of the three web
        // sets. An identity found on both sides, or in no set at all, gets the narrower web guest
        // rights below.
        if (store->issuedNativeIdentities().contains(*identity) &&
            !store->issuedWebIdentities().contains(*identity) &&
            !store->provisionalWebIdentities().contains(*identity) &&
            !store->mintedWebIdentities().contains(*identity)) {
            return SenderClass::pairedNative;
        }
        return SenderClass::webGuest;
    }};
}

SenderClass SenderPolicy::classOf(const std::optional<std::string>& identity) const {
    // A policy without a classifier trusts nobody.
    return classify ? classify(identity) : SenderClass::untrusted;
}

bool SenderPolicy::isSelfScoped(std::string_view action) {
    return contains(selfScopedActions, action);
}

bool SenderPolicy::allowed(std::string_view action, SenderClass senderClass) {
    switch (senderClass) {
        case SenderClass::controller:
            // A controller is limited by exclusion, not by a list: unknown actions pass here too
            // and are refused only at the end of receive. Camera clients are held to fixed lists.
            return !isSelfScoped(action);
        case SenderClass::pairedNative:
            return contains(phoneActions, action) || contains(nativeOnlyActions, action);
        case SenderClass::webGuest:
            return contains(phoneActions, action);
        case SenderClass::untrusted:
            return false;
    }
    return false;
}

bool SenderPolicy::allowed(std::string_view action,
                           const std::optional<std::string>& identity) const {
    return allowed(action, classOf(identity));
}

// --- RoomControlBridge ---

RoomControlBridge::RoomControlBridge(ControlHub& hub, SenderPolicy policy,
                                     ControlAggregateLimiter aggregateLimiter, MonotonicClock clock)
    : hub_(hub),
      policy_(std::move(policy)),
      aggregateLimiter_(std::move(aggregateLimiter)),
      clock_(clock ? std::move(clock) : systemMonotonicClock()) {}

RoomControlBridge::LegacyOutcome RoomControlBridge::receive(
    std::span<const std::uint8_t> bytes, const std::optional<std::string>& sender) {
    return receive(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   sender);
}

RoomControlBridge::LegacyOutcome RoomControlBridge::receive(
    std::string_view bytes, const std::optional<std::string>& sender) {
    const SenderClass senderClass = policy_.classOf(sender);
    Lane& senderLane = lane(sender, senderClass);

    // The sender's own limiter is asked first and the second call is skipped when it refuses, so a
    // message over its sender's limit takes nothing from the aggregate allowance shared by all
    // lanes.
    const bool withinRate = senderLane.limiter.tryAcquire(senderLane.limiter.clock()()) &&
                            aggregateLimiter_.tryAcquire(aggregateLimiter_.clock()());
    // A controller's panic must get through even when the allowance is spent. The message is
    // parsed for this only when it is over the limit and comes from a controller, so floods from
    // other senders are refused unparsed.
    const bool panicBypass =
        !withinRate && senderClass == SenderClass::controller && isPanicEnvelope(bytes);
    if (!withinRate && !panicBypass) {
        logRejectionOnce(sender, "rate limited");
        return reject(ControlErrorCode::rateLimited, std::string(rateLimitedMessage));
    }
    if (senderClass == SenderClass::untrusted) {
        logRejectionOnce(sender, "unauthorized sender");
        return reject(ControlErrorCode::unauthorized,
                      "sender is not an authorized room control participant");
    }

    auto parsed = ControlCodec::parse(bytes);
    if (!parsed || !parsed->is_object()) {
        return reject(ControlErrorCode::invalidEnvelope, std::string(noActionMessage));
    }
    const nlohmann::json& object = *parsed;

    // The presence of a numeric "sv" alone picks the path. A controller message without one, even
    // with a "type" such as "camera.switch", is handled as a legacy action further down.
    if (hasNumberSV(object)) {
        // Classified again: the store may have changed since the lane was made.
        if (policy_.classOf(sender) != SenderClass::controller) {
            logRejectionOnce(sender, "contract envelope from non-controller");
            return reject(ControlErrorCode::unauthorized,
                          "contract envelopes are accepted only from controller-* participants");
        }
        // Decodes from the raw bytes again, since the codec does its own checks; its error is
        // passed on to the caller unchanged.
        auto command = ControlCodec::decodeCommand(bytes);
        if (!command) {
            return {Rejected{std::move(command.error())}};
        }
        hub_.applyCommand(*command, senderLane.id, true, false);
        // Handled means the command reached the hub, not that it succeeded.
        return {Handled{}};
    }

    // "action" wins when both members are strings; "type" is read only when "action" is missing or
    // not a string.
    const std::string* actionValue = stringMember(object, "action");
    if (!actionValue) {
        actionValue = stringMember(object, "type");
    }
    if (!actionValue) {
        return reject(ControlErrorCode::invalidEnvelope, std::string(noActionMessage));
    }
    const std::string action = *actionValue;

    // Classifies the sender once more through the store, so the rights are the current ones and
    // not those the lane was created under.
    if (!policy_.allowed(action, sender)) {
        logRejectionOnce(sender, "action not allowed for sender");
        return reject(ControlErrorCode::unauthorized,
                      "action `" + action + "` is not allowed for this sender");
    }

    // Both actions share one time stamp, so a deactivate right after an activate is refused too.
    // Refused attempts do not move the stamp: with one accepted at 10.0 s, another at 10.3 s is
    // refused and one at 10.5 s passes.
    if (action == "activate" || action == "deactivate") {
        const double now = clock_();
        if (senderLane.lastActivation && now - *senderLane.lastActivation < activationDebounce) {
            logRejectionOnce(sender, "activate/deactivate debounced");
            return reject(ControlErrorCode::rateLimited,
                          "activate/deactivate too frequent for this sender");
        }
        senderLane.lastActivation = now;
    }

    if (action == "set-active" || action == "camera.switch") {
        std::string target = targetOf(object, sender);
        // With neither an identity nor a sender there is no camera to switch to, so the message
        // goes to the receiver unchanged instead of to the hub.
        if (target.empty()) {
            return {PhoneSpecific{action, object}};
        }
        ControlCommand::CameraSwitch command;
        command.id = legacyCommandID();
        command.identity = std::move(target);
        command.transition = legacyTransition(object);
        return runLegacy(ControlCommand(std::move(command)), senderLane);
    }
    if (action == "camera.mix-set" || action == "camera.mix.set") {
        auto identities = object.find("identities");
        // One entry that is not a string disqualifies the whole list, which also keeps the
        // conversion below from throwing. An empty array passes and yields a mix command with no
        // cameras.
        const bool listOfStrings =
            identities != object.end() && identities->is_array() &&
            std::all_of(identities->begin(), identities->end(),
                        [](const nlohmann::json& entry) { return entry.is_string(); });
        if (!listOfStrings) {
            return {PhoneSpecific{action, object}};
        }
        ControlCommand::CameraMixSet command;
        command.id = legacyCommandID();
        command.identities = identities->get<std::vector<std::string>>();
        command.transition = legacyTransition(object);
        return runLegacy(ControlCommand(std::move(command)), senderLane);
    }
    if (action == "camera.mix-toggle" || action == "camera.mix.toggle") {
        std::string target = targetOf(object, sender);
        if (target.empty()) {
            return {PhoneSpecific{action, object}};
        }
        ControlCommand::CameraMixToggle command;
        command.id = legacyCommandID();
        command.identity = std::move(target);
        return runLegacy(ControlCommand(std::move(command)), senderLane);
    }
    // Overwrites whatever identity the message names: a phone "camera-a" that sends "activate" for
    // "camera-b" still activates only "camera-a". The copy leaves the parsed message untouched.
    if (SenderPolicy::isSelfScoped(action)) {
        // A camera client acts only on itself.
        nlohmann::json scoped = object;
        if (sender) {
            scoped["identity"] = *sender;
        } else {
            scoped.erase("identity");
        }
        return {PhoneSpecific{action, std::move(scoped)}};
    }
    if (action == "next-camera" || action == "prev-camera" || action == "zoom-in" ||
        action == "zoom-out" || action == "zoom-reset" || action == "state-request") {
        return {PhoneSpecific{action, object}};
    }
    // Only controllers get this far, because every action on the camera clients' lists is dealt
    // with above.
    return reject(ControlErrorCode::unknownType,
                  "legacy data-topic action `" + action + "` is not understood");
}

RoomControlBridge::LegacyOutcome RoomControlBridge::runLegacy(const ControlCommand& command,
                                                              const Lane& senderLane) {
    // The command must hold one of the three camera kinds: the last line dereferences the toggle
    // without a test. A new legacy command needs its own branch before it.
    ControlOutcome outcome = [&] {
        if (const auto* cameraSwitch = command.get<ControlCommand::CameraSwitch>()) {
            return hub_.handleCameraSwitch(*cameraSwitch);
        }
        if (const auto* mixSet = command.get<ControlCommand::CameraMixSet>()) {
            return hub_.handleCameraMixSet(*mixSet);
        }
        return hub_.handleCameraMixToggle(*command.get<ControlCommand::CameraMixToggle>());
    }();
    // The handlers are called directly here, so logging and the scheduled save have to be asked
    // for separately. The outcome goes there and is not returned to the caller.
    hub_.logAndScheduleSave(command, outcome, senderLane.id);
    return {Handled{}};
}

RoomControlBridge::Lane& RoomControlBridge::lane(const std::optional<std::string>& sender,
                                                 SenderClass senderClass) {
    const std::string key = sender.value_or(std::string());
    if (auto found = lanes_.find(key); found != lanes_.end()) {
        return *found->second;
    }
    // The lane created first goes, however recently it was used. An evicted sender that returns
    // gets a new id and limiter and no activation time.
    if (lanes_.size() >= maximumLanes && !laneOrder_.empty()) {
        lanes_.erase(laneOrder_.front());
        laneOrder_.pop_front();
    }
    const bool cameraClient =
        senderClass == SenderClass::pairedNative || senderClass == SenderClass::webGuest;
    // Camera clients get 10 sustained with a burst of 20, others 200 and 1000. The figures stay
    // with the lane even if the sender's class changes later.
    auto created =
        std::make_unique<Lane>(cameraClient ? 10 : 200, cameraClient ? 20 : 1000, clock_);
    // The lane is on the heap, so this reference survives the move into the map and ends only when
    // the lane is evicted.
    Lane& result = *created;
    lanes_.emplace(key, std::move(created));
    laneOrder_.push_back(key);
    return result;
}

void RoomControlBridge::logRejectionOnce(const std::optional<std::string>& sender,
                                         std::string_view reason) {
    // Identities that agree in their first 64 characters share one entry per reason.
    const std::string who = sender ? sender->substr(0, maximumLoggedWhoLength) : "<none>";
    std::string key = who + "|" + std::string(reason);
    // Entries are not removed, so once the set is full no new rejection is logged; messages are
    // still refused as before.
    if (loggedRejections_.contains(key) || loggedRejections_.size() >= maximumLoggedRejections) {
        return;
    }
    loggedRejections_.insert(std::move(key));
    Log::control.error("[RoomControlBridge] rejected data message from {}: {}", who, reason);
}

// Accepts {"sv":1,"type":"panic"} and {"sv":1,"type":"trigger.fire","name":"panic"}. Without a
// numeric "sv" the answer is no, so a message let past the limit always takes the envelope path.
bool RoomControlBridge::isPanicEnvelope(std::string_view bytes) {
    auto parsed = ControlCodec::parse(bytes);
    if (!parsed || !parsed->is_object() || !hasNumberSV(*parsed)) {
        return false;
    }
    const std::string* type = stringMember(*parsed, "type");
    if (!type) {
        return false;
    }
    if (*type == "panic") {
        return true;
    }
    const std::string* name = stringMember(*parsed, "name");
    return *type == "trigger.fire" && name && *name == "panic";
}

CameraTransitionKind RoomControlBridge::legacyTransition(const nlohmann::json& object) {
    const std::string* transition = stringMember(object, "transition");
    if (!transition) {
        return CameraTransitionKind::cut;
    }
    if (*transition == "dissolve") {
        return CameraTransitionKind::dissolve;
    }
    if (*transition == "flash") {
        return CameraTransitionKind::flash;
    }
    // Unknown names fall back to a cut instead of refusing the command.
    return CameraTransitionKind::cut;
}

}  // namespace lumetra
