#pragma once

#include "Control/ControlEvent.h"
#include "Control/ControlJSON.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// The show state as the hub last broadcast it, compared field by field with a fresh one to
// find the state paths that changed.
struct ControlPublishedState {
    double bpm = 0;
    std::vector<std::string> styles;
    std::vector<std::string> effects;
    std::vector<std::string> visuals;
    std::optional<std::string> activeCamera;
    std::vector<std::string> cameraProgram;
    bool blackout = false;
    bool freeze = false;
    bool syphon = false;
    bool stream = false;
    std::string renderScale = "auto";
    std::string flashGuard = "active";

    // Absent render scale and flash guard read "auto" and "active".
    static ControlPublishedState of(const ControlEvent::DiscoverReply::StateSnapshot& snapshot);

    // The paths whose fields differ, in the fixed order "pipeline.styles", "pipeline.effects",
    // "pipeline.visuals", "pipeline.bpm", "camera.active", "camera.program",
    // "pipeline.blackout", "pipeline.freeze", "pipeline.syphon", "pipeline.stream",
    // "pipeline.renderScale", "pipeline.flashGuard".
    std::vector<std::string_view> changedPaths(const ControlPublishedState& since) const;

    bool operator==(const ControlPublishedState&) const = default;
};

// The state of a "state.changed" event: twelve entries, "activeCamera" null when absent.
ControlJSON::Object stateDictionary(const ControlEvent::DiscoverReply::StateSnapshot& snapshot);

}  // namespace lumetra
