/*
 * Checks an Authorization header against the bearer token, and demands that check only in the lan
 * scope.
 */
#include "Control/ControlAccessPolicy.h"

#include "Platform/Crypto/ConstantTimeEquals.h"

namespace lumetra {

bool ControlAccessPolicy::bearerMatches(std::optional<std::string_view> authorization) const {
    // Without this test the bare header "Bearer " would match an empty token.
    if (authToken.empty()) {
        return false;
    }
    const std::string expected = "Bearer " + authToken;
    return constantTimeEquals(authorization.value_or(std::string_view()), expected);
}

bool ControlAccessPolicy::isAuthorized(std::optional<std::string_view> authorization) const {
    return scope != ControlAccessScope::lan || bearerMatches(authorization);
}

}  // namespace lumetra
