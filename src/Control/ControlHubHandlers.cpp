// The show and camera commands of ControlHub.
#include "Audio/ClockBus.h"
#include "Control/ControlCodec.h"
#include "Control/ControlHub.h"
#include "Control/ControlHubReplies.h"
#include "Control/LumetraServerVersion.h"
#include "Control/ReceiverControlling.h"
#include "Control/TemplateStoreControlling.h"
#include "LiveStack/StylePipeline.h"
#include "Media/MediaItem.h"
#include "Styles/TriggerBus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace lumetra {

using namespace ControlHubReplies;

namespace {

// In the order "hello.reply" announces them; the discovery command as "discover".
const std::vector<std::string> kCapabilities = {
    "state.patch", "template.apply", "param.set",         "param.batch",  "camera.switch",
    "camera.scan", "camera.mix.set", "camera.mix.toggle", "trigger.fire", "clock",
    "panic",       "subscribe",      "discover",          "ping",
};

// Turns the transition named in a command into the receiver's own enum, so the command types and
// the receiver interface stay independent of each other. The switch has no default, which lets a
// compiler warn when a new kind is added without a case here.
ReceiverControlling::CameraTransition transitionOf(CameraTransitionKind kind) {
    switch (kind) {
        case CameraTransitionKind::cut:
            return ReceiverControlling::CameraTransition::cut;
        case CameraTransitionKind::dissolve:
            return ReceiverControlling::CameraTransition::dissolve;
        case CameraTransitionKind::flash:
            return ReceiverControlling::CameraTransition::flash;
    }
    // Reached only when kind holds a value that matches none of the cases; it then falls back to a
    // plain cut.
    return ReceiverControlling::CameraTransition::cut;
}

// Compares ids one by one through the list, so an empty list holds no look. The template lets one
// body serve styles, effects and visualizers.
template <typename Look>
bool hasLook(const std::vector<std::shared_ptr<Look>>& looks, std::string_view id) {
    return std::any_of(looks.begin(), looks.end(),
                       [id](const auto& look) { return look->id() == id; });
}

}  // namespace

// Works in two passes: every id and the tempo are checked first, and the pipeline is touched only
// when nothing offends. One unknown id therefore rejects the whole patch with no part applied. A
// field that is absent leaves its set alone, while a field that is present replaces the set.
ControlOutcome ControlHub::handleStatePatch(const ControlCommand::StatePatch& command) {
    std::vector<std::string> offending;
    auto check = [&offending](const auto& ids, const auto& looks, std::string_view word) {
        if (!ids) {
            return;
        }
        // With only "glow" registered, a styles list of "glow" and "haze" adds "style.haze" to the
        // offending items. An unknown id that is listed twice is also reported twice.
        for (const auto& id : *ids) {
            if (!hasLook(looks, id)) {
                offending.push_back(std::string(word) + "." + id);
            }
        }
    };
    check(command.styles, pipeline_.styles(), "style");
    check(command.effects, pipeline_.effects(), "effect");
    check(command.visuals, pipeline_.visualizers(), "visual");
    if (command.bpm && !isTempoInRange(*command.bpm)) {
        offending.emplace_back("pipeline.bpm");
    }
    if (!offending.empty()) {
        return rejected(command.id, ControlErrorCode::partialRejected,
                        "rejected: " + joined(offending), offendingDetail(offending));
    }

    using IDSet = StylePipeline::IDSet;
    std::vector<std::string> applied;
    std::vector<std::string_view> paths;
    // Naming any set of looks takes the pipeline out of its auto smart mode before the sets are
    // written. A patch that carries only a tempo leaves that mode as it is.
    if (command.styles || command.effects || command.visuals) {
        pipeline_.relinquishAutoSmartMode();
    }
    if (command.styles) {
        IDSet styles(command.styles->begin(), command.styles->end());
        if (styles.empty()) {
            styles.emplace(StylePipeline::passthroughID);
        }
        pipeline_.setEnabledStyleIDs(std::move(styles));
        applied.emplace_back("styles");
        paths.emplace_back("pipeline.styles");
    }
    if (command.effects) {
        pipeline_.setEnabledEffectIDs(IDSet(command.effects->begin(), command.effects->end()));
        applied.emplace_back("effects");
        paths.emplace_back("pipeline.effects");
    }
    if (command.visuals) {
        pipeline_.setEnabledVisualizerIDs(IDSet(command.visuals->begin(), command.visuals->end()));
        applied.emplace_back("visuals");
        paths.emplace_back("pipeline.visuals");
    }
    if (command.bpm) {
        // A glide still running on the tempo would write over the new value at its next step, so
        // it goes first.
        ramps_.remove("pipeline.bpm");
        pipeline_.setBPM(*command.bpm);
        applied.emplace_back("bpm");
        paths.emplace_back("pipeline.bpm");
    }
    // The paths are views of string literals, so they stay valid for as long as the hub needs
    // them. A patch with no fields gets here too: it is acknowledged with an empty applied list.
    emitStateChanged(paths);
    return ControlOutcome::accepted(ControlAck{command.id, std::nullopt, std::move(applied)});
}

// Finds the saved template by id, stops all glides, then applies it at once or with a transition.
// An id that does not parse as a UUID gets the same answer as one that matches no template.
ControlOutcome ControlHub::handleTemplateApply(const ControlCommand::TemplateApply& command) {
    const PipelineTemplate* found = nullptr;
    if (const auto id = UUID::parse(command.templateID)) {
        const auto& saved = templates_.templates();
        const auto match = std::find_if(saved.begin(), saved.end(),
                                        [&](const PipelineTemplate& t) { return t.id == *id; });
        // This points at the element in the list and is no copy, so the list must not change
        // before the template is applied.
        found = match == saved.end() ? nullptr : &*match;
    }
    if (!found) {
        return rejected(command.id, ControlErrorCode::unknownAddress,
                        "no template with id `" + command.templateID + "`");
    }
    // Glides started earlier would go on writing their own targets over the template's values.
    // This comes after the lookup, so an unknown id leaves them running.
    ramps_.cancelAll();
    // A transition shorter than one millisecond, such as 0, counts as none.
    if (!command.transition || command.transition->durationMs < 1) {
        templates_.apply(*found, pipeline_);
    } else {
        applyTemplate(*found, *command.transition);
    }
    const std::string path = "template." + command.templateID;
    emitStateChanged({std::string_view(path)});
    return ack(command.id);
}

// Reads the current values, lets the template write its own, then puts the old ones back and
// glides from old to new. With a parameter at 0.2 and a template value of 0.8, the target read
// after applying is 0.8, the parameter returns to 0.2, and a ramp from 0.2 to 0.8 is added.
void ControlHub::applyTemplate(const PipelineTemplate& pipelineTemplate,
                               const ControlRamp& transition) {
    // The looks the template holds values for, legacy media keys under their stable ids.
    std::set<std::string, std::less<>> lookIDs;
    constexpr std::string_view legacyMedia = "media:";
    for (const auto& [id, values] : pipelineTemplate.parameters) {
        // A key "media:abc" is looked up as the stable id of "abc"; other keys are used unchanged.
        // Without this, the looks behind old keys would jump to their values instead of gliding.
        lookIDs.insert(id.starts_with(legacyMedia)
                           ? MediaItem::stableID(std::string_view(id).substr(legacyMedia.size()))
                           : id);
    }
    struct Captured {
        std::string path;
        TunableParameter parameter;
        double value;
    };
    std::vector<Captured> captured;
    auto capture = [&](const auto& looks, ControlRegistry::LookKind kind) {
        for (const auto& look : looks) {
            if (!lookIDs.contains(look->id())) {
                continue;
            }
            for (auto& parameter : look->parameters()) {
                // A glide needs both: the getter for its start and target, the setter to put the
                // start value back.
                if (!parameter.get || !parameter.set) {
                    continue;
                }
                // Has the same kind, look and parameter form as a "param.set" path, so a later
                // command on that parameter can find this ramp and replace it.
                std::string path = std::string(ControlRegistry::kindWord(kind)) + "." +
                                   std::string(look->id()) + "." + parameter.id;
                // Must be read before the next line moves the parameter, and its getter, away.
                const double value = parameter.get();
                captured.push_back({std::move(path), std::move(parameter), value});
            }
        }
    };
    capture(pipeline_.styles(), ControlRegistry::LookKind::style);
    capture(pipeline_.effects(), ControlRegistry::LookKind::effect);
    capture(pipeline_.visualizers(), ControlRegistry::LookKind::visual);

    // The enabled sets switch at once; the values glide from where they were.
    templates_.apply(pipelineTemplate, pipeline_);
    for (auto& entry : captured) {
        const double target = entry.parameter.get();
        // The template left this value where it was, so there is nothing to glide.
        if (target == entry.value) {
            continue;
        }
        entry.parameter.set(entry.value);
        ramps_.add(std::move(entry.path), {entry.value, target, ramps_.now(), transition});
        ramps_.startTickerIfNeeded();
    }
    // The setters above were called directly, so the pipeline is told once after the whole loop.
    pipeline_.notifyChange();
}

// A known camera that cannot deliver frames is still accepted: the active camera state is cleared,
// and the requested transition plays no part. Only an unknown identity is an error.
ControlOutcome ControlHub::handleCameraSwitch(const ControlCommand::CameraSwitch& command) {
    const auto cameras = receiver_.orderedCameraIDs(false);
    if (std::find(cameras.begin(), cameras.end(), command.identity) == cameras.end()) {
        return rejected(command.id, ControlErrorCode::unknownAddress,
                        "no camera with identity `" + command.identity + "`");
    }
    if (receiver_.canReceiveFrames(command.identity)) {
        receiver_.setCameraProgram({command.identity}, command.identity,
                                   transitionOf(command.transition));
    } else {
        receiver_.clearActiveCameraState();
    }
    emitStateChanged({"camera.active"});
    return ack(command.id);
}

// The acknowledgement says that discovery was allowed to run, not that a camera was found. No
// state change is emitted here.
ControlOutcome ControlHub::handleCameraScan(const ControlCommand::CameraScan& command) {
    if (!receiver_.discoverUSBCamerasIfAuthorized()) {
        return rejected(command.id, ControlErrorCode::cameraPermissionRequired,
                        "camera access is not granted; press Scan USB in the app to request it");
    }
    return ack(command.id);
}

// All identities are checked before the mix is touched, so one unknown camera leaves it unchanged.
// An empty list passes the check and is handed on as an empty mix.
ControlOutcome ControlHub::handleCameraMixSet(const ControlCommand::CameraMixSet& command) {
    const auto cameras = receiver_.orderedCameraIDs(false);
    std::vector<std::string> unknown;
    for (const auto& identity : command.identities) {
        if (std::find(cameras.begin(), cameras.end(), identity) == cameras.end()) {
            unknown.push_back(identity);
        }
    }
    if (!unknown.empty()) {
        return rejected(command.id, ControlErrorCode::unknownAddress,
                        "unknown camera identities: " + joined(unknown), offendingDetail(unknown));
    }
    receiver_.setCameraMix(command.identities, transitionOf(command.transition));
    emitStateChanged({"camera.program"});
    return ack(command.id);
}

// Flips one camera's place in the mix, so sending the same command twice does not have the effect
// of sending it once.
ControlOutcome ControlHub::handleCameraMixToggle(const ControlCommand::CameraMixToggle& command) {
    const auto cameras = receiver_.orderedCameraIDs(false);
    if (std::find(cameras.begin(), cameras.end(), command.identity) == cameras.end()) {
        return rejected(command.id, ControlErrorCode::unknownAddress,
                        "no camera with identity `" + command.identity + "`");
    }
    receiver_.toggleCameraInMix(command.identity);
    emitStateChanged({"camera.program"});
    return ack(command.id);
}

ControlOutcome ControlHub::handleTriggerFire(const ControlCommand::TriggerFire& command) {
    // As decoding limits it: commands built in the application may carry anything.
    double velocity = std::min(command.velocity, 1.0);
    // Written as a negation so that a value that is not a number is caught too: std::min passes it
    // through, and its comparison with 0 is false. So 1.7 becomes 1, while -0.3 and NaN become 0.
    if (!(velocity >= 0)) {
        velocity = 0;
    }
    // The bus gets an empty list when there are no tags, while the event below keeps them absent.
    services_.triggers.fire(command.name, velocity,
                            command.tags.value_or(std::vector<std::string>{}));
    broadcaster_.publish(ControlEvent::TriggerFired{1, command.name, velocity, command.tags},
                         SubscriptionTopic::triggerFired, false);
    // The trigger has already fired and been published by now; panic comes on top and answers
    // under the same command id.
    if (command.name == "panic") {
        return handlePanic(ControlCommand::Panic{1, command.id, std::nullopt});
    }
    return ack(command.id);
}

// All three numbers are checked before the clock or the pipeline changes, so a rejected update
// leaves both as they were. An absent position or phase is passed on as absent.
ControlOutcome ControlHub::handleClock(const ControlCommand::Clock& command) {
    if (!isTempoInRange(command.bpm)) {
        return rejected(command.id, ControlErrorCode::valueOutOfRange,
                        "bpm " + ControlCodec::formatNumber(command.bpm) + " outside 20...300");
    }
    // The tempo clock would drop the update while the command was acknowledged.
    for (const auto& [name, value] :
         {std::pair{"positionBeats", command.positionBeats}, std::pair{"phase", command.phase}}) {
        if (value && !std::isfinite(*value)) {
            return rejected(command.id, ControlErrorCode::valueOutOfRange,
                            std::string(name) + " " + ControlCodec::formatNumber(*value) +
                                " is not a finite number");
        }
    }
    services_.tempoClock.updateFromExternal(command.bpm, command.positionBeats, command.phase,
                                            command.playing);
    // The external tempo takes over from a glide, which would otherwise pull the pipeline away
    // from the clock again.
    ramps_.remove("pipeline.bpm");
    pipeline_.setBPM(command.bpm);
    emitStateChanged({"pipeline.bpm"});
    return ack(command.id);
}

// Whatever could still write a value later is dropped first, both glides and parked commands, and
// only then is the stack replaced.
ControlOutcome ControlHub::handlePanic(const ControlCommand::Panic& command) {
    ramps_.cancelAll();
    // No parked "param.set" may undo the panic later.
    coalescedParamSets_.clear();
    // Passthrough is the only look left; the other two sets are emptied.
    pipeline_.replaceLiveStack({std::string(StylePipeline::passthroughID)}, {}, {});
    // The change is merged and flushed in this call instead of going through emitStateChanged like
    // the other handlers' changes.
    mergePendingChangedPaths(std::initializer_list<std::string_view>{"panic"});
    flushStateChanged(clock_(), true);
    return ack(command.id);
}

// A client that sends no version list is taken to speak version 1. A list that is present must
// contain 1, so an empty one is rejected. Versions 2 and 3 are answered with "client supports
// versions [2, 3]; server speaks 1 only".
ControlOutcome ControlHub::handleHello(const ControlCommand::Hello& command) {
    const std::vector<std::int64_t> versions =
        command.client.supportedVersions.value_or(std::vector<std::int64_t>{1});
    if (std::find(versions.begin(), versions.end(), 1) == versions.end()) {
        std::string list;
        for (const auto version : versions) {
            list += (list.empty() ? "" : ", ") + std::to_string(version);
        }
        return rejected(command.id, ControlErrorCode::unsupportedVersion,
                        "client supports versions [" + list + "]; server speaks 1 only");
    }
    ControlEvent::HelloReply reply;
    reply.id = command.id;
    reply.server = {"Lumetra", std::string(lumetraServerVersion()), {1}, kCapabilities};
    return ControlOutcome::accepted(
        ControlAck{command.id, ControlEvent(std::move(reply)), std::nullopt});
}

// The time comes from the hub's services, so it can be replaced by another clock. The cast cuts
// off fractions: 1.9996 seconds after the epoch is sent as 1999.
ControlOutcome ControlHub::handlePing(const ControlCommand::Ping& command) {
    const auto since1970 = services_.wallClock().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since1970);
    return ControlOutcome::accepted(ControlAck{
        command.id, ControlEvent(ControlEvent::Pong{1, command.id, milliseconds.count()}),
        std::nullopt});
}

// Builds the whole picture from the registry at the time of the call and returns it inside the
// acknowledgement, so it goes with the answer and is not published as an event.
ControlOutcome ControlHub::handleDiscover(const ControlCommand::DiscoverRequest& command) {
    ControlEvent::DiscoverReply reply;
    reply.id = command.id;
    reply.state = registry_.snapshotState();
    reply.tunables = registry_.snapshotTunables();
    reply.templates = registry_.snapshotTemplates();
    reply.cameras = registry_.snapshotCameras();
    reply.serverVersion = std::string(lumetraServerVersion());
    reply.protocolVersion = 1;
    return ControlOutcome::accepted(
        ControlAck{command.id, ControlEvent(std::move(reply)), std::nullopt});
}

}  // namespace lumetra
