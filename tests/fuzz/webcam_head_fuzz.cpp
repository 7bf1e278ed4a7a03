// A request head from the LAN, cut at its empty line as the server routes it, through the
// web-camera server's header readers and the rewrites it applies before relaying: nothing
// crashes, a rewrite keeps every line after the first, and a head with a request line that is
// forced to close names "close" as its Connection header.
#include "WebCamera/WebRequestHead.h"

#include "fuzz/support/FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumetra;
    using fuzz::require;
    std::string_view head(reinterpret_cast<const char*>(data), size);
    const auto end = head.find("\r\n\r\n");
    const bool complete = end != std::string_view::npos;
    if (complete) {
        head = head.substr(0, end + 4);
    }

    if (const auto host = WebRequestHead::headerValue(head, "Host")) {
        require(host->size() <= head.size());
        (void)WebRequestHead::isValidHostHeader(*host);
    }
    (void)WebRequestHead::isWebSocketUpgrade(head);

    const auto relayed = WebRequestHead::rewriteRelayHead(head);
    const auto lineEnd = head.find("\r\n");
    if (lineEnd != std::string_view::npos) {
        require(std::string_view(relayed).ends_with(head.substr(lineEnd)));
    } else {
        require(relayed == head);
    }

    const auto closing = WebRequestHead::forcingConnectionClose(head);
    if (!complete) {
        require(closing == head);
    } else if (WebRequestHead::requestLine(head)) {
        require(WebRequestHead::headerValue(closing, "Connection") == "close");
    }
    return 0;
}
