/*
 * Resolves control addresses to live looks and their parameters, and copies the live state into
 * plain snapshot values. Both rest on the same pipeline lists: lookups scan them for an
 * identifier, while the tunables snapshot walks them whole. An effect's parameters come from two
 * sources, its own list and the pipeline's stage list, and lookup and snapshot both let the
 * effect's own entry win. Camera, template, frame-sharing and stream data come from the other
 * collaborators, of which the last two may be null.
 */
#include "Control/ControlRegistry.h"

#include "Control/FrameSharingControlling.h"
#include "Control/ReceiverControlling.h"
#include "Control/RenderScaleWire.h"
#include "Control/StreamControlling.h"
#include "Control/TemplateStoreControlling.h"
#include "LiveStack/StylePipeline.h"
#include "Styles/EnabledLookIDs.h"

#include <algorithm>

namespace lumetra {

namespace {

// The first look of that identifier in library order.
template <typename Look>
Look* firstNamed(const std::vector<std::shared_ptr<Look>>& looks, std::string_view id) {
    for (const auto& look : looks) {
        if (look->id() == id) {
            return look.get();
        }
    }
    return nullptr;
}

// Code 0 becomes "auto". Another code is cast to int first, so 2 gives "2" and not the "2.000000"
// that to_string makes of a double.
std::string renderScaleName(RenderScaleController::Mode mode) {
    const double code = RenderScaleWire::code(mode);
    return code == 0 ? "auto" : std::to_string(static_cast<int>(code));
}

std::string_view healthName(ReceiverControlling::CameraHealth health) {
    switch (health) {
        case ReceiverControlling::CameraHealth::ok:
            return "ok";
        case ReceiverControlling::CameraHealth::weak:
            return "weak";
        case ReceiverControlling::CameraHealth::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new case is left out.
    return "unknown";
}

}  // namespace

ControlRegistry::ControlRegistry(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

std::string_view ControlRegistry::kindWord(LookKind kind) {
    switch (kind) {
        case LookKind::style:
            return "style";
        case LookKind::effect:
            return "effect";
        case LookKind::visual:
            return "visual";
    }
    return "style";
}

// The enabled address and the parameter address of a look give the same kind. Other addresses name
// no look and give none, which callers must check before dereferencing.
std::optional<ControlRegistry::LookKind> ControlRegistry::lookKind(ControlAddress::Kind kind) {
    using Kind = ControlAddress::Kind;
    switch (kind) {
        case Kind::styleEnabled:
        case Kind::styleParam:
            return LookKind::style;
        case Kind::effectEnabled:
        case Kind::effectParam:
            return LookKind::effect;
        case Kind::visualEnabled:
        case Kind::visualParam:
            return LookKind::visual;
        default:
            return std::nullopt;
    }
}

// The pointer does not own the look: it is taken from a shared_ptr in the pipeline's list and is
// good only while something still holds that look. Look it up again rather than storing it.
Tunable* ControlRegistry::tunable(LookKind kind, std::string_view id) const {
    const StylePipeline& pipeline = collaborators_.pipeline;
    switch (kind) {
        case LookKind::style:
            return firstNamed(pipeline.styles(), id);
        case LookKind::effect:
            return firstNamed(pipeline.effects(), id);
        case LookKind::visual:
            return firstNamed(pipeline.visualizers(), id);
    }
    return nullptr;
}

Tunable* ControlRegistry::tunable(const ControlAddress& address) const {
    const auto kind = lookKind(address.kind());
    return kind ? tunable(*kind, address.first()) : nullptr;
}

std::optional<TunableParameter> ControlRegistry::parameter(LookKind kind, std::string_view id,
                                                           std::string_view paramID) const {
    // The look's own parameters are searched before the stage ones, so an own parameter hides a
    // stage parameter of the same id. snapshotTunables keeps the same precedence; change both
    // together, or a client would see one parameter and address another.
    if (Tunable* look = tunable(kind, id)) {
        for (auto& parameter : look->parameters()) {
            if (parameter.id == paramID) {
                return std::move(parameter);
            }
        }
    }
    // This also runs when no look was found above, so the pipeline decides what an unknown effect
    // id yields.
    if (kind == LookKind::effect) {
        for (auto& parameter : collaborators_.pipeline.effectStageParameters(id)) {
            if (parameter.id == paramID) {
                return std::move(parameter);
            }
        }
    }
    return std::nullopt;
}

std::optional<TunableParameter> ControlRegistry::parameter(const ControlAddress& address) const {
    using Kind = ControlAddress::Kind;
    const Kind kind = address.kind();
    // An enabled address names a look but no parameter, so it stops here. The three kinds that
    // pass all have a look kind, which is what makes the unchecked dereference below valid.
    if (kind != Kind::styleParam && kind != Kind::effectParam && kind != Kind::visualParam) {
        return std::nullopt;
    }
    return parameter(*lookKind(kind), address.first(), address.paramId());
}

ControlRegistry::StateSnapshot ControlRegistry::snapshotState() const {
    StylePipeline& pipeline = collaborators_.pipeline;
    const ReceiverControlling& receiver = collaborators_.receiver;
    StateSnapshot state;
    state.bpm = pipeline.bpm();
    state.styles = enabledLookIDs(pipeline.styles(), pipeline.enabledStyleIDs());
    state.effects = enabledLookIDs(pipeline.effects(), pipeline.enabledEffectIDs());
    state.visuals = enabledLookIDs(pipeline.visualizers(), pipeline.enabledVisualizerIDs());
    state.activeCamera = receiver.activeCameraIdentity();
    state.cameraProgram = receiver.activeCameraIdentities();
    state.blackout = pipeline.isBlackout();
    state.freeze = pipeline.isFrozen();
    // Both outputs may be unassigned; a null one is reported as off.
    state.syphon = syphon && syphon->isEnabled();
    state.stream = stream && stream->isOn();
    state.renderScale = renderScaleName(pipeline.renderScaleController().mode());
    state.flashGuard = std::string(FlashGuard::modeName(pipeline.flashGuard().mode()));
    return state;
}

std::vector<ControlRegistry::TunableSnapshot> ControlRegistry::snapshotTunables() const {
    StylePipeline& pipeline = collaborators_.pipeline;
    std::vector<TunableSnapshot> snapshots;
    // Builds one entry per look, enabled or not. The enabled flag is matched by identifier, so two
    // looks sharing an id would show the same flag.
    auto add = [&](LookKind kind, Tunable& look, const StylePipeline::IDSet& enabled) {
        TunableSnapshot snapshot;
        snapshot.kind = kindWord(kind);
        snapshot.id = look.id();
        snapshot.name = look.name();
        snapshot.enabled = enabled.contains(look.id());
        snapshot.cost = performanceCostName(look.performanceCost());
        snapshot.visible = look.isVisibleInLibrary();
        auto parameters = look.parameters();
        if (kind == LookKind::effect) {
            for (auto& stage : pipeline.effectStageParameters(look.id())) {
                // A stage parameter is appended only if its id is not listed yet. An effect whose
                // own list is "amount", with stages "amount", "momentary" and "order", is sent as
                // its own "amount" followed by "momentary" and "order".
                const bool listed =
                    std::any_of(parameters.begin(), parameters.end(),
                                [&stage](const auto& own) { return own.id == stage.id; });
                if (!listed) {
                    parameters.push_back(std::move(stage));
                }
            }
        }
        for (const auto& parameter : parameters) {
            // A parameter without a getter reports its original default as the current value. Only
            // an effect's "momentary" is marked session-only; a style or visual parameter with
            // that id is not.
            snapshot.parameters.push_back({
                .id = parameter.id,
                .name = parameter.title,
                .min = parameter.range.lowerBound,
                .max = parameter.range.upperBound,
                .value = parameter.get ? parameter.get() : parameter.originalDefault,
                .originalDefault = parameter.originalDefault,
                .visible = parameter.isVisibleInLibrary,
                .sessionOnly = kind == LookKind::effect && parameter.id == "momentary",
            });
        }
        snapshots.push_back(std::move(snapshot));
    };
    // Looks go out grouped as styles, effects, then visuals, each group in the pipeline's order.
    for (const auto& style : pipeline.styles()) {
        add(LookKind::style, *style, pipeline.enabledStyleIDs());
    }
    for (const auto& effect : pipeline.effects()) {
        add(LookKind::effect, *effect, pipeline.enabledEffectIDs());
    }
    for (const auto& visualizer : pipeline.visualizers()) {
        add(LookKind::visual, *visualizer, pipeline.enabledVisualizerIDs());
    }
    return snapshots;
}

std::vector<ControlRegistry::TemplateSnapshot> ControlRegistry::snapshotTemplates() const {
    std::vector<TemplateSnapshot> snapshots;
    for (const auto& saved : collaborators_.templates.templates()) {
        snapshots.push_back({saved.id.string(), saved.name});
    }
    return snapshots;
}

std::vector<ControlRegistry::CameraSnapshot> ControlRegistry::snapshotCameras() const {
    const ReceiverControlling& receiver = collaborators_.receiver;
    std::vector<CameraSnapshot> snapshots;
    // Paused cameras are listed too, so a client can still see and name them.
    for (const auto& identity : receiver.orderedCameraIDsIncludingPaused()) {
        CameraSnapshot camera;
        camera.id = identity;
        // The name comes from the first source that has one: the receiver's playback name, then
        // the paired-device store, then the raw identity. The store's callback may be empty and is
        // tested first, because calling an empty std::function throws.
        if (auto name = receiver.playbackDisplayName(identity)) {
            camera.name = std::move(*name);
        } else if (auto paired = collaborators_.pairedDeviceName
                                     ? collaborators_.pairedDeviceName(identity)
                                     : std::nullopt) {
            camera.name = std::move(*paired);
        } else {
            camera.name = identity;
        }
        camera.paused = receiver.pausedIdentities().contains(identity);
        // A camera that is not paused counts as online without further checks. A paused one is
        // online only while its identity is still among the connected ones.
        camera.online = !camera.paused || receiver.connectedIdentities().contains(identity);
        // A camera for which the receiver has no health value is reported as "unknown".
        camera.health = healthName(
            receiver.health(identity).value_or(ReceiverControlling::CameraHealth::unknown));
        snapshots.push_back(std::move(camera));
    }
    return snapshots;
}

}  // namespace lumetra
