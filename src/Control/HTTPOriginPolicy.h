#pragma once

#include "Control/ControlAccessPolicy.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

// What the localhost-only scope admits, as pure functions the transports call before they
// route a request or read a datagram. Any thread.
namespace HTTPOriginPolicy {

// Allowed, or refused with the text the server answers "403 Forbidden" with.
struct Verdict {
    bool allowed = true;
    // "host not allowed" or "browser origin not allowed" when refused.
    std::string_view reason;

    static Verdict allow() { return {}; }
    static Verdict refuse(std::string_view reason) { return {false, reason}; }

    bool operator==(const Verdict&) const = default;
};

inline constexpr std::string_view hostNotAllowed = "host not allowed";
inline constexpr std::string_view browserOriginNotAllowed = "browser origin not allowed";

// The request's headers, names lower-cased, the last of a repeated name kept.
using Headers = std::map<std::string, std::string, std::less<>>;

// A Host header value naming this machine: "127.0.0.1", "localhost" or "::1" in brackets, in
// any letter case, with an optional ":" and digits after it.
bool isLoopbackHost(std::string_view host);

// A peer address of the loopback network: 127.0.0.0/8 (4 bytes), ::1 or ::ffff:127.0.0.0/104
// (16 bytes, network order). For connections and OSC datagrams in the localhost-only scope.
bool isLoopbackPeer(std::span<const std::uint8_t> address);
// Whether the scope admits a peer at all: the network scope admits every address.
bool admitsPeer(const ControlAccessPolicy& policy, std::span<const std::uint8_t> address);

// In the network scope: allowed (the token rule follows). In the localhost-only scope: a Host
// that is present must be a loopback host (else "host not allowed": DNS rebinding); a request
// a browser marks as coming from a page (an Origin header of any value, or Sec-Fetch-Site other
// than "none") needs the exact bearer token (else "browser origin not allowed"). curl, scripts
// and an address typed into the browser carry neither mark.
Verdict evaluate(const Headers& headers, const ControlAccessPolicy& policy);

}  // namespace HTTPOriginPolicy

}  // namespace lumetra
