#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lumetra {

// Where a stream goes: an RTMP or RTMPS ingest server and the application on it. The stream
// key is never part of it.
struct StreamEndpoint {
    // Every malformed text is unsupportedScheme.
    enum class ParseError { unsupportedScheme, emptyHost, emptyApp, invalidPort };

    bool useTLS = false;
    std::string host;
    std::uint16_t port = 1935;
    std::string app;

    // An "rtmp://" or "rtmps://" address (RFC 3986), trimmed: the decoded host, the port (1935
    // or 443 when none is written), the percent-encoded path without its outer slashes and
    // "?query" when there is one. User, password and fragment are dropped.
    static std::expected<StreamEndpoint, ParseError> parse(std::string_view url);

    // The URL announced in the connect command: "rtmp[s]://host:port/app", query included.
    std::string tcUrl() const;
    // The same cut before the first "?" of app: the only form that may be logged or shown.
    std::string redacted() const;
    std::string description() const { return redacted(); }

    friend bool operator==(const StreamEndpoint&, const StreamEndpoint&) = default;
};

// White space and line breaks off both ends.
std::string_view trimmedStreamText(std::string_view text);

}  // namespace lumetra
