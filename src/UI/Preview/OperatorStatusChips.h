#pragma once

#include "CameraBookkeeping/CameraDepartureTracker.h"
#include "Diagnostics/SystemHealthAdvisory.h"
#include "Pairing/FirewallState.h"
#include "Pairing/LocalNetworkPermissionProbe.h"
#include "Pairing/PairingReachability.h"
#include "UI/Header/ShowStateChip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One short warning of the preview's top bar: why phones or web guests may fail to connect,
// or that cameras left.
struct OperatorStatusChip {
    enum class Kind { rescan, network, noContact, health, pinnedInterface, cameraLeft, cameraLeftMore };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    Kind kind = Kind::rescan;
    std::string label;
    ShowStateChip::Tone tone = ShowStateChip::Tone::warn;
    std::string help;
    int priority = 0;
    bool isActionable = false;
    // The camera identity of a camera-left chip.
    std::optional<std::string> key;

    // The kind's raw value, then "." and the key when there is one.
    std::string id() const;
    bool operator==(const OperatorStatusChip&) const = default;
};

// The policy of the operator chips over one snapshot of facts. Pure.
struct OperatorStatusChips {
    struct Inputs {
        std::optional<SystemHealthAdvisory::Chip> health;
        int webGuestsMustRescan = 0;
        bool pinnedInterfaceMissing = false;
        PairingReachability reachability;
        LocalNetworkState localNetwork = LocalNetworkState::unknown;
        std::optional<FirewallState> firewall;
        // Oldest first.
        std::vector<CameraDepartureTracker::Departure> departures;
        bool operator==(const Inputs&) const = default;
    };

    static constexpr int maxNamedDepartures = 3;

    // In the fixed order: camera-left (up to three), "+m", RESCAN, LOCAL NETWORK or FIREWALL,
    // NO PHONE, health, NO INTERFACE.
    static std::vector<OperatorStatusChip> chips(const Inputs& inputs);
    // The spoken description: the label, ". " and the help.
    static std::string accessibilityLabel(const OperatorStatusChip& chip);
};

}  // namespace lumetra
