/*
 * Derives two forms of a state snapshot: a plain struct for finding changed paths, and a JSON
 * dictionary for sending. Both fill absent optional values with the same fallbacks, so the two
 * must be changed together.
 */
#include "Control/ControlPublishedState.h"

namespace lumetra {

namespace {

// Each string becomes a ControlJSON of the string kind; an empty list gives an empty array, not
// null.
ControlJSON::Array strings(const std::vector<std::string>& values) {
    return ControlJSON::Array(values.begin(), values.end());
}

}  // namespace

// Filling in the fallbacks makes absent and explicit defaults equal: a blackout that goes from
// absent to false is no change. An absent active camera stays absent.
ControlPublishedState ControlPublishedState::of(
    const ControlEvent::DiscoverReply::StateSnapshot& snapshot) {
    return ControlPublishedState{
        .bpm = snapshot.bpm,
        .styles = snapshot.styles,
        .effects = snapshot.effects,
        .visuals = snapshot.visuals,
        .activeCamera = snapshot.activeCamera,
        .cameraProgram = snapshot.cameraProgram,
        .blackout = snapshot.blackout.value_or(false),
        .freeze = snapshot.freeze.value_or(false),
        .syphon = snapshot.syphon.value_or(false),
        .stream = snapshot.stream.value_or(false),
        .renderScale = snapshot.renderScale.value_or("auto"),
        .flashGuard = snapshot.flashGuard.value_or("active"),
    };
}

// The views point at string literals, so they outlive both states. If only bpm goes from 120 to
// 128 and blackout turns on, the result is "pipeline.bpm", "pipeline.blackout".
std::vector<std::string_view> ControlPublishedState::changedPaths(
    const ControlPublishedState& since) const {
    std::vector<std::string_view> paths;
    auto note = [&paths](bool differs, std::string_view path) {
        if (differs) {
            paths.push_back(path);
        }
    };
    // Lists compare element by element, so a mere reordering counts as a change.
    note(styles != since.styles, "pipeline.styles");
    note(effects != since.effects, "pipeline.effects");
    note(visuals != since.visuals, "pipeline.visuals");
    // Exact comparison without a tolerance: 120 to 120.01 is reported.
    note(bpm != since.bpm, "pipeline.bpm");
    note(activeCamera != since.activeCamera, "camera.active");
    note(cameraProgram != since.cameraProgram, "camera.program");
    note(blackout != since.blackout, "pipeline.blackout");
    note(freeze != since.freeze, "pipeline.freeze");
    note(syphon != since.syphon, "pipeline.syphon");
    note(stream != since.stream, "pipeline.stream");
    note(renderScale != since.renderScale, "pipeline.renderScale");
    note(flashGuard != since.flashGuard, "pipeline.flashGuard");
    return paths;
}

// Every key is present whatever the snapshot lacks. The tempo stays a floating-point value even
// when whole, so it never equals an integer 120.
ControlJSON::Object stateDictionary(const ControlEvent::DiscoverReply::StateSnapshot& snapshot) {
    return ControlJSON::Object{
        {"bpm", ControlJSON(snapshot.bpm)},
        {"styles", strings(snapshot.styles)},
        {"effects", strings(snapshot.effects)},
        {"visuals", strings(snapshot.visuals)},
        {"activeCamera",
         snapshot.activeCamera ? ControlJSON(*snapshot.activeCamera) : ControlJSON(nullptr)},
        {"cameraProgram", strings(snapshot.cameraProgram)},
        {"blackout", ControlJSON(snapshot.blackout.value_or(false))},
        {"freeze", ControlJSON(snapshot.freeze.value_or(false))},
        {"syphon", ControlJSON(snapshot.syphon.value_or(false))},
        {"stream", ControlJSON(snapshot.stream.value_or(false))},
        {"renderScale", ControlJSON(snapshot.renderScale.value_or("auto"))},
        {"flashGuard", ControlJSON(snapshot.flashGuard.value_or("active"))},
    };
}

}  // namespace lumetra
