#include "Control/Transports/HTTPFraming.h"

#include "Platform/Image/BlankTrim.h"
#include "Platform/Text/UTF8.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumetra {

std::string message(HTTPFramingError error) {
    switch (error) {
        case HTTPFramingError::invalidContentLength:
            return "invalid Content-Length";
        case HTTPFramingError::conflictingContentLength:
            return "conflicting Content-Length headers";
        case HTTPFramingError::headerTooLarge:
            return "header block too large (max " + std::to_string(HTTPFramingLimits::headerBlock) +
                   " bytes)";
        case HTTPFramingError::bodyTooLarge:
            return "request body too large (max " + std::to_string(HTTPFramingLimits::body) +
                   " bytes)";
        case HTTPFramingError::tooManyHeaderLines:
            return "too many header lines (max " + std::to_string(HTTPFramingLimits::headerLines) +
                   ")";
    }
    return {};
}

std::string_view shortReason(HTTPFramingError error) {
    switch (error) {
        case HTTPFramingError::invalidContentLength:
            return "malformed Content-Length";
        case HTTPFramingError::conflictingContentLength:
            return "conflicting Content-Length";
        case HTTPFramingError::headerTooLarge:
            return "header block over cap";
        case HTTPFramingError::bodyTooLarge:
            return "body over cap";
        case HTTPFramingError::tooManyHeaderLines:
            return "header lines over cap";
    }
    return {};
}

std::string_view statusLine(HTTPFramingError error) {
    switch (error) {
        case HTTPFramingError::invalidContentLength:
        case HTTPFramingError::conflictingContentLength:
            return "400 Bad Request";
        case HTTPFramingError::headerTooLarge:
        case HTTPFramingError::bodyTooLarge:
            return "413 Payload Too Large";
        case HTTPFramingError::tooManyHeaderLines:
            return "431 Request Header Fields Too Large";
    }
    return {};
}

namespace {

constexpr std::string_view terminator = "\r\n\r\n";

// A Content-Length value: digits only; too large for a signed 64-bit integer counts as the
// largest one. Empty for anything else.
std::optional<std::int64_t> contentLength(std::string_view value) {
    value = trimmedBlanks(value);
    if (value.empty()) {
        return std::nullopt;
    }
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        length = length > (largest - digit) / 10 ? largest : length * 10 + digit;
    }
    return length;
}

bool startsWithLowered(std::string_view line, std::string_view lowerPrefix) {
    if (line.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        const char c = line[i];
        const char lowered = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        if (lowered != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

HTTPFramingResult failure(HTTPFramingError error) {
    HTTPFramingResult result;
    result.kind = HTTPFramingResult::Kind::error;
    result.error = error;
    return result;
}

}  // namespace

HTTPFramingResult takeHTTPRequest(ReceiveBuffer& buffer) {
    const auto bytes = buffer.pending();
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view window = all.substr(0, HTTPFramingLimits::headerBlock);
    const auto end = window.find(terminator);
    if (end == std::string_view::npos) {
        return all.size() >= HTTPFramingLimits::headerBlock
                   ? failure(HTTPFramingError::headerTooLarge)
                   : HTTPFramingResult{};
    }
    const std::size_t headerLength = end + terminator.size();
    const std::string_view head = all.substr(0, headerLength);

    std::size_t lines = 0;
    std::optional<std::int64_t> length;
    // Invalid UTF-8 counts as empty text: no Content-Length is seen.
    const bool readable = isStrictUTF8(head);
    std::size_t start = 0;
    while (start < head.size()) {
        auto stop = head.find("\r\n", start);
        if (stop == std::string_view::npos) {
            stop = head.size();
        }
        const std::string_view line = head.substr(start, stop - start);
        start = stop + 2;
        if (line.empty()) {
            continue;
        }
        ++lines;
        if (!readable || !startsWithLowered(line, "content-length:")) {
            continue;
        }
        const auto value = contentLength(line.substr(15));
        if (!value) {
            return failure(HTTPFramingError::invalidContentLength);
        }
        if (length && *length != *value) {
            return failure(HTTPFramingError::conflictingContentLength);
        }
        length = value;
    }
    // The request line is not a header line.
    if (lines > HTTPFramingLimits::headerLines + 1) {
        return failure(HTTPFramingError::tooManyHeaderLines);
    }
    const auto bodyLength = std::uint64_t(length.value_or(0));
    if (bodyLength > HTTPFramingLimits::body) {
        return failure(HTTPFramingError::bodyTooLarge);
    }
    if (bytes.size() < headerLength + bodyLength) {
        return {};
    }
    HTTPFramingResult result;
    result.kind = HTTPFramingResult::Kind::request;
    result.header.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(headerLength));
    if (bodyLength > 0) {
        const auto body = bytes.subspan(headerLength, bodyLength);
        result.body.emplace(body.begin(), body.end());
    }
    buffer.consume(headerLength + bodyLength);
    return result;
}

}  // namespace lumetra
