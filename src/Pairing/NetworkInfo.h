#pragma once

#include "Platform/Runtime/Clocks.h"

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One address of one interface.
struct NetworkInterfaceInfo {
    std::string name;     // kernel interface name, such as enp3s0
    std::string address;  // numeric host form: dotted quad or IPv6 text
    bool isUp = false;    // IFF_UP and IFF_RUNNING
    bool isLoopback = false;
    bool isPointToPoint = false;
    bool isIPv6 = false;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// Why no LAN address can be offered.
enum class NetworkUnavailableReason { noNetwork, ipv6Only };

struct LANCandidate {
    std::string name;
    std::string addr;

    bool operator==(const LANCandidate&) const = default;
};

struct LANDiagnostics {
    std::optional<LANCandidate> primary;
    std::vector<LANCandidate> candidates;
};

// Which of this computer's IPv4 addresses phones should use, and why none can be. Every member
// may be called from any thread; defaultRouteInterface blocks (up to routeLookupTimeout), the
// rest do not.
namespace NetworkInfo {

// Names that never give a candidate: tunnels, VPNs, link-local helpers, loopback, and the
// virtual interfaces of containers, virtual machines and overlay networks.
// clang-format off
inline constexpr std::array<std::string_view, 25> excludedPrefixes{
    "utun", "ppp", "ipsec", "tun", "tap", "awdl", "llw", "gif", "stf", "lo", "anpi",
    "docker", "veth", "virbr", "br-", "wg", "tailscale", "vmnet", "vboxnet", "lxcbr", "lxdbr",
    "podman", "cni", "flannel", "zt",
};
// clang-format on

inline constexpr std::string_view preferredInterfaceKey = "lumetra.network.preferredInterface";
inline constexpr std::string_view fallbackBonjourHost = "lumetra.local";
inline constexpr auto routeCacheLifetimeSeconds = 30.0;
inline constexpr std::chrono::milliseconds routeLookupTimeout{2000};

// One entry per address in the kernel's order (getifaddrs); IPv4 always, IPv6 when asked.
std::vector<NetworkInterfaceInfo> currentInterfaces(bool includeIPv6);

bool isLANCandidate(const NetworkInterfaceInfo& entry);
std::vector<LANCandidate> lanCandidates(const std::vector<NetworkInterfaceInfo>& interfaces);

// The pinned interface first, then the sticky one, then the default route's, then the best
// ranked; each only when it is a candidate.
std::optional<NetworkInterfaceInfo> selectLANInterface(
    const std::vector<NetworkInterfaceInfo>& interfaces,
    const std::optional<std::string>& defaultRouteInterface,
    const std::optional<std::string>& preferredInterface,
    const std::optional<std::string>& stickyInterface);

bool hasGlobalIPv6Only(const std::vector<NetworkInterfaceInfo>& interfaces);
std::optional<NetworkUnavailableReason> unavailableReason(
    const std::vector<NetworkInterfaceInfo>& interfaces);

// defaultRoute absent: the cached route; present but empty: no default route.
LANDiagnostics lanDiagnostics(
    const std::optional<std::optional<std::string>>& defaultRoute = std::nullopt,
    const std::optional<std::string>& stickyInterface = std::nullopt);

// Physical ports first, lowest number first: en0 ranks 0, eth1 1, enp3s0 3, wlp2s0 2; ports
// without a number (enx<mac>) 999; every other name 1000.
int rank(std::string_view name);

// Reads the routing table (/proc/net/route) now, waiting at most routeLookupTimeout, and stores
// the result in the route cache.
std::optional<std::string> defaultRouteInterface();
// The routing table's text (/proc/net/route), or nothing when it cannot be read.
std::optional<std::string> readRoutingTable();
// The interface of the lowest-metric default route that is up, in /proc/net/route's format.
std::optional<std::string> parseDefaultRouteInterface(std::string_view routeTable);
// Never blocks: the last stored route, refreshed in the background once it is 30 s old.
std::optional<std::string> cachedDefaultRouteInterface();
// Looks the route up on a background thread; the cache is updated on the way.
std::future<std::optional<std::string>> refreshDefaultRoute();

// The operator's pinned interface in the user defaults; empty counts as none.
std::optional<std::string> preferredInterface();
void setPreferredInterface(const std::optional<std::string>& name);

// The .local host name to advertise.
std::string bonjourHost(const std::optional<std::string>& localHostName);

// How the routing table is read; nullptr restores /proc/net/route. A reader gives nothing when
// the table cannot be read. For tests.
using RouteTableReader = std::function<std::optional<std::string>()>;
void setRouteTableReader(RouteTableReader reader);
// The route cache's clock; nullptr restores the system's. For tests.
void setRouteCacheClock(MonotonicClock clock);
// Forgets the cached route. For tests.
void resetRouteCache();

}  // namespace NetworkInfo

}  // namespace lumetra
