/*
 * Turns a typed stream address into an endpoint, and an endpoint back into the announced URL or
 * the form that may be shown. StreamEndpoint::parse trims the text and cuts off the scheme, the
 * fragment, the query and the authority in turn, which leaves the path. Syntax errors are found
 * first; after them come an unknown scheme, an empty host, a port out of range and an empty app,
 * in that order. The helpers keep no state, and the same trimming serves the stream key.
 */
#include "Output/Stream/StreamEndpoint.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace lumetra {

namespace {

using Error = StreamEndpoint::ParseError;

// A fixed set of six characters, so trimming does not depend on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// The cast is needed because std::isxdigit is undefined for a negative char, which a byte above
// 0x7f can be.
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character is unreserved, a sub-delimiter, one of extra, or a whole "%HH".
bool isWellFormed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A percent sign needs two hex digits after it: "%41" passes, "%4" at the end or "%zz"
            // fails the whole text.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Expects a character that isHex accepts; 'b' and 'B' both give 11.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Works in one pass over text that isWellFormed has accepted: "%41" gives 4 * 16 + 1 = 65, an 'A',
// while "%2541" gives "%41" and is not decoded again.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// The result is a view into the caller's text, which must outlive it; blank text gives an empty
// view.
std::string_view trimmedStreamText(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::expected<StreamEndpoint, StreamEndpoint::ParseError> StreamEndpoint::parse(
    std::string_view url) {
    std::string_view text = trimmedStreamText(url);
    const auto unexpected = [](Error e) { return std::unexpected(e); };

    // scheme ":" hier-part ["?" query] ["#" fragment]
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return unexpected(Error::unsupportedScheme);
    }
    std::string scheme;
    for (const char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return unexpected(Error::unsupportedScheme);
        }
        // Lower case makes the later comparison accept "RTMPS" as well as "rtmps".
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = text.substr(colon + 1);
    // The fragment goes before the query is looked for, since a question mark after '#' belongs to
    // the fragment.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!isWellFormed(rest.substr(hash + 1), ":@/?")) {
            return unexpected(Error::unsupportedScheme);
        }
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
        if (!isWellFormed(*query, ":@/?")) {
            return unexpected(Error::unsupportedScheme);
        }
    }

    std::optional<std::string_view> authority;
    std::string_view path = rest;
    // Without "//" there is no authority, so "rtmp:live" passes the syntax checks and ends as
    // emptyHost.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        authority = rest.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (!isWellFormed(path, ":@/")) {
        return unexpected(Error::unsupportedScheme);
    }

    std::string host;
    bool hasPort = false;
    std::string_view portText;
    if (authority) {
        std::string_view hostPort = *authority;
        // The last '@' ends the user part; an earlier one stays inside it and fails the check,
        // which adds only ':' to the usual characters.
        if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) {
            if (!isWellFormed(hostPort.substr(0, at), ":")) {
                return unexpected(Error::unsupportedScheme);
            }
            hostPort = hostPort.substr(at + 1);
        }
        // Brackets are handled apart because the colons inside them would otherwise be taken for
        // the start of the port.
        if (hostPort.starts_with('[')) {
            const auto close = hostPort.find(']');
            if (close == std::string_view::npos) {
                return unexpected(Error::unsupportedScheme);
            }
            const std::string_view literal = hostPort.substr(1, close - 1);
            if (!std::all_of(literal.begin(), literal.end(),
                             [](char c) { return isHex(c) || c == ':' || c == '.'; })) {
                return unexpected(Error::unsupportedScheme);
            }
            host = std::string(literal);
            hostPort = hostPort.substr(close + 1);
            if (!hostPort.empty()) {
                if (hostPort.front() != ':') {
                    return unexpected(Error::unsupportedScheme);
                }
                portText = hostPort.substr(1);
                hasPort = true;
            }
        } else {
            const auto portColon = hostPort.find(':');
            if (portColon != std::string_view::npos) {
                portText = hostPort.substr(portColon + 1);
                hasPort = true;
                hostPort = hostPort.substr(0, portColon);
            }
            if (!isWellFormed(hostPort, "")) {
                return unexpected(Error::unsupportedScheme);
            }
            // Decoding comes before the check below, so "%2F" or "%20" in a host is refused just
            // like the plain character.
            host = percentDecoded(hostPort);
            // A decoded host that is no name at all (controls, spaces, a slash) is malformed.
            if (std::any_of(host.begin(), host.end(), [](char c) {
                    return static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == 0x7f;
                })) {
                return unexpected(Error::unsupportedScheme);
            }
        }
        // "host:1:2" leaves "1:2" as the port text and fails here; an empty port text passes and
        // is dealt with next.
        if (hasPort && !std::all_of(portText.begin(), portText.end(), isDigit)) {
            return unexpected(Error::unsupportedScheme);
        }
        if (portText.empty()) {
            hasPort = false;  // "host:" has no port
        }
    }

    StreamEndpoint endpoint;
    if (scheme == "rtmp") {
        endpoint.useTLS = false;
    } else if (scheme == "rtmps") {
        endpoint.useTLS = true;
    } else {
        return unexpected(Error::unsupportedScheme);
    }
    if (host.empty()) {
        return unexpected(Error::emptyHost);
    }
    endpoint.host = std::move(host);
    if (hasPort) {
        // Leading zeros do not count towards the length: "00443" becomes "443", and "000" becomes
        // "0", which the range check refuses.
        std::string_view digits = portText;
        while (digits.size() > 1 && digits.front() == '0') {
            digits.remove_prefix(1);
        }
        // With at most five digits std::stoi sees no more than 99999, so it cannot overflow or
        // throw.
        if (digits.size() > 5) {
            return unexpected(Error::invalidPort);
        }
        const int port = std::stoi(std::string(digits));
        if (port < 1 || port > 65535) {
            return unexpected(Error::invalidPort);
        }
        endpoint.port = static_cast<std::uint16_t>(port);
    } else {
        endpoint.port = endpoint.useTLS ? 443 : 1935;
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    while (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string app(path);
    if (query && !query->empty()) {
        app += "?";
        app += *query;
    }
    if (app.empty()) {
        return unexpected(Error::emptyApp);
    }
    endpoint.app = std::move(app);
    return endpoint;
}

std::string StreamEndpoint::tcUrl() const {
    return std::string(useTLS ? "rtmps" : "rtmp") + "://" + host + ":" + std::to_string(port) +
           "/" + app;
}

// The path cannot hold a plain '?', so for a parsed endpoint the first one starts the query;
// without one, find returns npos and substr keeps the whole app.
std::string StreamEndpoint::redacted() const {
    return std::string(useTLS ? "rtmps" : "rtmp") + "://" + host + ":" + std::to_string(port) +
           "/" + app.substr(0, app.find('?'));
}

}  // namespace lumetra
