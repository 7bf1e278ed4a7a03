#pragma once

#include "Platform/Process/SubprocessRunner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// What the host's firewall front-end says about incoming connections, read without root.
struct FirewallState {
    // The ports the application listens on, handed in by it.
    struct Port {
        std::string protocol = "tcp";
        std::uint16_t first = 0;
        std::uint16_t last = 0;  // a range's end; first for one port
        bool operator==(const Port&) const = default;
    };
    struct PortState {
        Port port;
        bool open = false;
        bool operator==(const PortState&) const = default;
    };

    bool enabled = false;
    bool blockAll = false;
    bool stealth = false;
    // "ufw", "firewalld" or "nftables"; empty when none is active.
    std::string backEnd;
    // Each port's state when the rules could be read; none when they need root.
    std::optional<std::vector<PortState>> ports;
    bool operator==(const FirewallState&) const = default;

    // "Firewall: on (ufw) · block all: yes · stealth: yes · ports: unknown (rules need root)";
    // "Firewall: off (no ufw, firewalld or nftables)".
    std::string summary() const;

    // ufw first (its config under root, its unit's state from systemd), then firewalld on the
    // system bus (or the bus at the address), then nftables through the runner (else its
    // unit's state). None when ufw is configured on or the ruleset is unreadable and systemd
    // cannot say whether the unit runs. Blocking: never on the main thread. ports[0] is the
    // web-camera port.
    static std::optional<FirewallState> read(
        const std::vector<Port>& ports,
        const SubprocessRunner::Function& run = SubprocessRunner::current(),
        const std::filesystem::path& root = "/",
        const std::optional<std::string>& systemBusAddress = std::nullopt);
    // firewalld's answer when it runs: the zone of the default route's interface (asked for
    // only then; the default zone when it has none), its target and its ports. Blocking.
    static std::optional<FirewallState> readFirewalld(
        const std::vector<Port>& ports, const std::optional<std::string>& systemBusAddress,
        const std::function<std::optional<std::string>()>& routeInterface);
    // The ruleset of "nft -j list ruleset": none when it is not such a ruleset or has no
    // input-hook chain.
    static std::optional<FirewallState> parseNftables(std::string_view json,
                                                      const std::vector<Port>& ports);
};

}  // namespace lumetra
