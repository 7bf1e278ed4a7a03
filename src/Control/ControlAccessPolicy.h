#pragma once

#include "Control/ControlWireEnum.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Who may reach the control server and the OSC receiver: programs on this machine only (the
// default), or the local network behind the bearer token.
enum class ControlAccessScope { localhostOnly, lan };

template <>
struct ControlWireNames<ControlAccessScope> {
    static constexpr std::array<std::string_view, 2> names{"localhostOnly", "lan"};
};

// What the control transports enforce, for their whole life. The token is a secret: it is
// never logged, shown in an issue or put in a debug text; compare it only through the
// functions below. A value type; any thread.
struct ControlAccessPolicy {
    ControlAccessScope scope = ControlAccessScope::localhostOnly;
    // 32 URL-safe Base64 characters; empty when none could be made (then nothing that needs
    // the token is admitted).
    std::string authToken;

    // The Authorization header value is exactly "Bearer " and the token, compared in constant
    // time. An empty token never matches.
    bool bearerMatches(std::optional<std::string_view> authorization) const;
    // The token rule of the network scope: true in the localhost-only scope (the listener is
    // bound to the loopback address and the origin rule applies), else bearerMatches.
    bool isAuthorized(std::optional<std::string_view> authorization) const;

    bool operator==(const ControlAccessPolicy&) const = default;
};

}  // namespace lumetra
