#pragma once

#include "CameraBookkeeping/CameraCaptureOption.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// The stage state the phones are sent on every change: what is on program, the cameras, the
// zoom, the paused set, each roster camera's role, the pinned camera, the names and the input
// size. A value built by the receiver; the rules of its roster, its names and its eleven keys
// live here.
struct StageState {
    using IdentitySet = std::set<std::string, std::less<>>;
    using IdentityTest = std::function<bool(const std::string&)>;
    static constexpr std::size_t nameCount = 64;
    static constexpr std::size_t nameLimit = 40;

    std::optional<std::string> active;
    std::vector<std::string> program;
    std::vector<std::string> cameras;
    double zoom = 1.0;
    IdentitySet paused;
    // Identity to its role's raw value.
    std::map<std::string, std::string> roles;
    std::optional<std::string> pinned;
    std::map<std::string, std::string> names;
    std::optional<CameraCaptureOption> input;

    // Exactly the eleven keys, nulls explicit; the paused set as a sorted array.
    nlohmann::json payload() const;

    // The cameras whose roles are sent, in text order: the listed cameras and the phones
    // ("camera-" identities) among the paused and the room's participants, unless blocked;
    // never a playback identity.
    static std::vector<std::string> roster(const std::vector<std::string>& cameras,
                                           const IdentitySet& paused,
                                           const std::vector<std::string>& participants,
                                           const IdentityTest& blocked,
                                           const IdentityTest& playback);
    // Distinct identities in text order, the first 64, each to its name cut to 40 characters.
    static std::map<std::string, std::string> namesOf(
        const std::vector<std::string>& cameras,
        const std::function<std::string(const std::string&)>& displayName);
};

}  // namespace lumetra
