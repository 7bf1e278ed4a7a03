#pragma once

#include "Control/Transports/ReceiveBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// Why a buffered request can never be accepted.
enum class HTTPFramingError {
    invalidContentLength,
    conflictingContentLength,
    headerTooLarge,
    bodyTooLarge,
    tooManyHeaderLines,
};

// The response body.
std::string message(HTTPFramingError error);
// What the server logs.
std::string_view shortReason(HTTPFramingError error);
// The status line the server answers with ("413 Payload Too Large").
std::string_view statusLine(HTTPFramingError error);

struct HTTPFramingLimits {
    // The request line, every header line and the empty line that ends them.
    static constexpr std::size_t headerBlock = 16384;
    // The largest Content-Length accepted; the codec's message limit.
    static constexpr std::size_t body = 1048576;
    // Header lines after the request line.
    static constexpr std::size_t headerLines = 100;
};

struct HTTPFramingResult {
    enum class Kind { needMore, request, error };
    Kind kind = Kind::needMore;
    // For request: the header block up to and including CR LF CR LF, and the body (absent when
    // the Content-Length is missing or 0).
    std::vector<std::uint8_t> header;
    std::optional<std::vector<std::uint8_t>> body;
    HTTPFramingError error = HTTPFramingError::invalidContentLength;
};

// Cuts one complete request off the front of the buffer (consumed only for a request; the
// caller discards the buffer after an error). The terminator is looked for in the first 16,384
// bytes only and a body over the limit is refused from its Content-Length alone, so a client
// costs at most one bounded scan per read. Pure.
HTTPFramingResult takeHTTPRequest(ReceiveBuffer& buffer);

}  // namespace lumetra
