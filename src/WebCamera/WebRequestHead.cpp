/*
 * Parses and edits an HTTP request head held as plain text, with no state kept between calls. The
 * functions work on views of the caller's buffer and return owned strings, so that buffer need
 * only outlive the call. The header lookups share headerNamed, which makes name matching
 * case-insensitive in each of them. The two rewriting functions build a new head, or hand back an
 * unchanged copy when they do not find the structure they need.
 */
#include "WebCamera/WebRequestHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lumetra::WebRequestHead {

namespace {

constexpr std::string_view terminator = "\r\n\r\n";

// The views point into the buffer behind head and are valid only as long as it is. Empty lines are
// dropped, so index 0 is the first line with text, the request line, and callers look for headers
// from index 1.
std::vector<std::string_view> headLines(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        if (end > start) {
            lines.push_back(head.substr(start, end - start));
        }
        start = end + 2;
    }
    return lines;
}

// A run of spaces gives no empty pieces: "GET  /a" yields "GET" and "/a".
std::vector<std::string> splitOnSpaces(std::string_view line) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > start) {
            pieces.emplace_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            result += text[index];
            continue;
        }
        unsigned value = 0;
        // Both digits must lie inside the text: for "%41" (size 3, index 0) 2 is below 3 and
        // decoding goes on; for "%4" 2 reaches the size and the whole text is refused.
        if (index + 2 >= text.size() + 0 && index + 2 > text.size() - 1) {
            return std::nullopt;
        }
        const auto* begin = text.data() + index + 1;
        const auto parsed = std::from_chars(begin, begin + 2, value, 16);
        // from_chars reports success after a single digit, so "%4g" is caught only by the end
        // pointer.
        if (parsed.ec != std::errc() || parsed.ptr != begin + 2) {
            return std::nullopt;
        }
        result += char(value);
        // Steps over the two digits; the loop's own increment steps over the '%'.
        index += 2;
    }
    return result;
}

bool headerNamed(std::string_view line, std::string_view name) {
    const auto colon = line.find(':');
    return colon != std::string_view::npos && lower(trim(line.substr(0, colon))) == lower(name);
}

}  // namespace

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

std::optional<RequestLine> requestLine(std::string_view head) {
    const auto end = head.find("\r\n");
    const auto pieces = splitOnSpaces(head.substr(0, end));
    // Two pieces are enough; the HTTP version is neither required nor checked here.
    if (pieces.size() < 2 || !pieces[1].starts_with("/")) {
        return std::nullopt;
    }
    const std::string& target = pieces[1];
    const auto question = target.find('?');
    // Cut at '?' before decoding, so an escaped "%3F" stays part of the path. Without a '?' the
    // position is npos and substr takes the whole target.
    auto path = percentDecoded(std::string_view(target).substr(0, question));
    if (!path) {
        return std::nullopt;
    }
    RequestLine line{pieces[0], std::move(*path), {}};
    if (question == std::string::npos) {
        return line;
    }
    std::string_view query = std::string_view(target).substr(question + 1);
    const auto fragment = query.find('#');
    query = query.substr(0, fragment);
    std::size_t start = 0;
    // "a=1&b=&c" gives a with "1", b with an empty value and c with no value. The empty check
    // keeps "/x?" from adding one item with an empty name.
    while (start <= query.size() && !query.empty()) {
        auto stop = query.find('&', start);
        if (stop == std::string_view::npos) {
            stop = query.size();
        }
        const auto item = query.substr(start, stop - start);
        const auto equals = item.find('=');
        // Decoded only after the cuts at '&' and '=', so "a%26b=1" is one item named "a&b".
        auto name = percentDecoded(item.substr(0, equals));
        if (!name) {
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = percentDecoded(item.substr(equals + 1));
            if (!value) {
                return std::nullopt;
            }
        }
        line.queryItems.emplace_back(std::move(*name), std::move(value));
        start = stop + 1;
    }
    return line;
}

std::optional<std::string> headerValue(std::string_view head,
                                                        std::string_view name) {
    const auto lines = headLines(head);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (headerNamed(lines[index], name)) {
            // Cut at the first colon only, so "Host: localhost:8080" gives "localhost:8080".
            // headerNamed has already made sure that there is a colon.
            return trim(lines[index].substr(lines[index].find(':') + 1));
        }
    }
    return std::nullopt;
}

// Looks at length and characters, not at structure: "[::1]:8080" passes, while a space, a slash or
// an empty text is refused.
bool isValidHostHeader(std::string_view host) {
    return !host.empty() && host.size() <= 255 &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           });
}

bool isWebSocketUpgrade(std::string_view head) {
    const auto lines = headLines(head);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        if (headerNamed(lines[index], "Upgrade")) {
            // The first "Upgrade" line decides and later ones are not read. The search is for a
            // substring, so a list such as "h2c, websocket" counts too.
            return lower(trim(lines[index].substr(lines[index].find(':') + 1))).find("websocket") !=
                   std::string::npos;
        }
    }
    return false;
}

std::string rewriteRelayHead(std::string_view head) {
    const auto end = head.find("\r\n");
    if (end == std::string_view::npos) {
        return std::string(head);
    }
    const auto pieces = splitOnSpaces(head.substr(0, end));
    if (pieces.size() != 3) {
        return std::string(head);
    }
    std::string target = pieces[1];
    if (target.starts_with("/rtc")) {
        target = target.substr(4);
        // A bare "/rtc?…" goes on as "/?…", a valid request line.
        if (target.empty() || target.front() != '/') {
            target = "/" + target;
        }
    }
    // The rest of the head starts at the CRLF that ended the first line, so the headers follow
    // unchanged.
    return pieces[0] + " " + target + " " + pieces[2] + std::string(head.substr(end));
}

std::string forcingConnectionClose(std::string_view head) {
    const auto end = head.find(terminator);
    if (end == std::string_view::npos) {
        return std::string(head);
    }
    std::string result;
    std::string_view block = head.substr(0, end);
    std::size_t start = 0;
    bool first = true;
    while (start <= block.size()) {
        auto stop = block.find("\r\n", start);
        if (stop == std::string_view::npos) {
            stop = block.size();
        }
        const auto line = block.substr(start, stop - start);
        // The first line is kept without a name check, since it is the request line. Each later
        // line brings its own leading CRLF, so a dropped one leaves no gap.
        if (first || !headerNamed(line, "Connection")) {
            result += (first ? "" : "\r\n") + std::string(line);
        }
        first = false;
        start = stop + 2;
    }
    // The tail starts at the terminator, so the new header is the last one and anything after the
    // head is kept.
    return result + "\r\nConnection: close" + std::string(head.substr(end));
}

}  // namespace lumetra::WebRequestHead
