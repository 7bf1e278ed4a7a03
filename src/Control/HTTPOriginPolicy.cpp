/*
 * Decides whether a connection's address and a request's headers are acceptable under the access
 * policy. The two checks are independent: admitsPeer looks at the raw address bytes, evaluate at
 * the header texts. Under the localhost-only scope, evaluate first tests the host name and then
 * asks for a bearer token if the request appears to come from a web page.
 */
#include "Control/HTTPOriginPolicy.h"

#include <algorithm>
#include <array>

namespace lumetra::HTTPOriginPolicy {

namespace {

// Also true for empty text, so "localhost:" with nothing after the colon is accepted.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Changes only ASCII letters and whitespace, so the result does not depend on the locale.
std::string lowerTrimmed(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lowered;
}

const std::string* header(const Headers& headers, std::string_view name) {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

}  // namespace

bool isLoopbackHost(std::string_view value) {
    const std::string text = lowerTrimmed(value);
    std::string_view host;
    // An IPv6 host needs brackets to set it apart from the port: "[::1]:8080" gives the host "::1"
    // and the rest ":8080".
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = std::string_view(text).substr(1, close - 1);
        const std::string_view rest = std::string_view(text).substr(close + 1);
        if (!rest.empty() && !(rest.starts_with(':') && allDigits(rest.substr(1)))) {
            return false;
        }
    } else {
        const auto colon = text.find(':');
        host = std::string_view(text).substr(0, colon);
        if (colon != std::string::npos) {
            const std::string_view port = std::string_view(text).substr(colon + 1);
            // A second colon means an unbracketed IPv6 address, so a bare "::1" is refused here.
            if (port.find(':') != std::string_view::npos || !allDigits(port)) {
                return false;
            }
        }
    }
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool isLoopbackPeer(std::span<const std::uint8_t> address) {
    if (address.size() == 4) {
        return address[0] == 127;
    }
    if (address.size() != 16) {
        return false;
    }
    const auto zeros = [&](std::size_t count) {
        return std::all_of(address.begin(), address.begin() + count,
                           [](std::uint8_t b) { return b == 0; });
    };
    if (zeros(15) && address[15] == 1) {
        return true;
    }
    // An IPv4 peer on a dual-stack socket appears as ::ffff:a.b.c.d, with the IPv4 bytes in the
    // last four places, so byte 12 is tested for 127.
    return zeros(10) && address[10] == 0xFF && address[11] == 0xFF && address[12] == 127;
}

bool admitsPeer(const ControlAccessPolicy& policy, std::span<const std::uint8_t> address) {
    return policy.scope == ControlAccessScope::lan || isLoopbackPeer(address);
}

Verdict evaluate(const Headers& headers, const ControlAccessPolicy& policy) {
    if (policy.scope != ControlAccessScope::localhostOnly || headers.empty()) {
        return Verdict::allow();
    }
    if (const auto* host = header(headers, "host"); host && !isLoopbackHost(*host)) {
        return Verdict::refuse(hostNotAllowed);
    }
    const auto* fetchSite = header(headers, "sec-fetch-site");
    // Browsers send "none" for navigation the user starts directly, such as a typed address, so
    // that value does not count as a page's request.
    const bool fromPage =
        header(headers, "origin") != nullptr || (fetchSite != nullptr && *fetchSite != "none");
    if (fromPage) {
        const auto* authorization = header(headers, "authorization");
        const bool bearer = policy.bearerMatches(
            authorization ? std::optional<std::string_view>(*authorization) : std::nullopt);
        // A page's request passes only with a matching bearer token; a missing header reaches the
        // policy as nullopt.
        if (!bearer) {
            return Verdict::refuse(browserOriginNotAllowed);
        }
    }
    return Verdict::allow();
}

}  // namespace lumetra::HTTPOriginPolicy
