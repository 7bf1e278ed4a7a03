#pragma once

// The answers the hub's handlers build, shared by its source files.

#include "Control/ControlOutcome.h"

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

// {"offending": [items]}
inline ControlJSON::Object offendingDetail(const std::vector<std::string>& items) {
    return ControlJSON::Object{
        {"offending", ControlJSON(ControlJSON::Array(items.begin(), items.end()))}};
}

inline std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) {
            out += ", ";
        }
        out += text;
    }
    return out;
}

}  // namespace lumetra::ControlHubReplies
