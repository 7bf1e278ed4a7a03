#include "Control/Transports/HTTPRequest.h"

#include "Platform/Image/BlankTrim.h"
#include "Platform/Text/UTF8.h"

#include <algorithm>

namespace lumetra {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return result;
}

std::string uppered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return result;
}

}  // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::span<const std::uint8_t> headerData,
                                              std::optional<std::vector<std::uint8_t>> body) {
    if (headerData.size() < 2) {
        return std::nullopt;
    }
    const std::string_view block(reinterpret_cast<const char*>(headerData.data()),
                                 headerData.size());
    // Lines end at CR LF; bytes after the last CR LF are ignored.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto stop = block.find("\r\n", start);
        if (stop == std::string_view::npos) {
            break;
        }
        const std::string_view line = block.substr(start, stop - start);
        if (!isStrictUTF8(line)) {
            return std::nullopt;
        }
        lines.push_back(line);
        start = stop + 2;
    }
    if (lines.empty()) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    std::string_view first = lines.front();
    while (!first.empty()) {
        const auto space = first.find(' ');
        const std::string_view piece = first.substr(0, space);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (space == std::string_view::npos) {
            break;
        }
        first.remove_prefix(space + 1);
    }
    if (pieces.size() < 3) {
        return std::nullopt;
    }
    HTTPRequest request;
    request.method = uppered(pieces[0]);
    request.target = std::string(pieces[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        request.headers.insert_or_assign(lowered(lines[i].substr(0, colon)),
                                         std::string(trimmedBlanks(lines[i].substr(colon + 1))));
    }
    request.body = std::move(body);
    return request;
}

const std::string* HTTPRequest::header(std::string_view name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

bool HTTPRequest::isWebSocketUpgrade() const {
    const auto* upgrade = header("upgrade");
    const auto* connection = header("connection");
    return upgrade && connection && lowered(*upgrade) == "websocket" &&
           lowered(*connection).find("upgrade") != std::string::npos;
}

}  // namespace lumetra
