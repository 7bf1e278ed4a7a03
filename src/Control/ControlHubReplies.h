#pragma once

// The answers the hub's handlers build, shared by its source files.

#include "Control/ControlOutcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::ControlHubReplies {

inline ControlOutcome ack(const std::string& id) {
    return ControlOutcome::accepted(ControlAck{id, std::nullopt, std::nullopt});
}

inline ControlError failure(const std::string& id, ControlErrorCode code, std::string message,
                            std::optional<ControlJSON::Object> detail = std::nullopt) {
    return ControlError{id, code, std::move(message), std::move(detail)};
}

inline ControlOutcome rejected(const std::string& id, ControlErrorCode code, std::string message,
                               std::optional<ControlJSON::Object> detail = std::nullopt) {
    return ControlOutcome::rejected(failure(id, code, std::move(message), std::move(detail)));
}

// {"path": path}
inline ControlJSON::Object pathDetail(std::string_view path) {
    return ControlJSON::Object{{"path", ControlJSON(path)}};
}

// An error names at most this many offending items, each cut to this many bytes, and says how
// many there were: a command of thousands of long names gets a short answer.
inline constexpr std::size_t offendingShown = 8;
inline constexpr std::size_t offendingItemBytes = 128;

// The item, cut on a character boundary with "…" when longer than offendingItemBytes.
inline std::string shownItem(std::string_view text) {
    if (text.size() <= offendingItemBytes) {
        return std::string(text);
    }
    std::size_t end = offendingItemBytes;
    while (end > 0 && (std::uint8_t(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + "\u2026";
}

// {"offending": [the first items, cut]}
inline ControlJSON::Object offendingDetail(const std::vector<std::string>& items) {
    ControlJSON::Array shown;
    for (std::size_t i = 0; i < items.size() && i < offendingShown; ++i) {
        shown.emplace_back(shownItem(items[i]));
    }
    return ControlJSON::Object{{"offending", ControlJSON(std::move(shown))}};
}

// The first items, cut, joined with ", ", then " and N more" when there were more.
inline std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < offendingShown; ++i) {
        if (!out.empty()) {
            out += ", ";
        }
        out += shownItem(texts[i]);
    }
    if (texts.size() > offendingShown) {
        out += " and " + std::to_string(texts.size() - offendingShown) + " more";
    }
    return out;
}

}  // namespace lumetra::ControlHubReplies
