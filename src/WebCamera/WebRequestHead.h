#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

// Reading and rewriting a request head as the web-camera server received it (lines ending in
// CRLF, the last one empty). Pure; any thread.
namespace WebRequestHead {

struct RequestLine {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems;
};

// Method and percent-decoded path and query items of the first line; none when the target is
// not a path or holds a bad escape.
std::optional<RequestLine> requestLine(std::string_view head);
// The first header line of that name (any case), trimmed.
std::optional<std::string> headerValue(std::string_view head, std::string_view name);
bool isValidHostHeader(std::string_view host);
bool isWebSocketUpgrade(std::string_view head);
// "/rtc…" targets lose their "/rtc" prefix for the media server.
std::string rewriteRelayHead(std::string_view head);
// Every "Connection" line replaced by "Connection: close".
std::string forcingConnectionClose(std::string_view head);

std::string trim(std::string_view text);
std::string lower(std::string_view text);

}  // namespace WebRequestHead

}  // namespace lumetra
