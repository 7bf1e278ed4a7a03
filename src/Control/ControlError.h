#pragma once

#include "Control/ControlErrorCode.h"
#include "Control/ControlJSON.h"

#include <optional>
#include <string>

namespace lumetra {

// A command refused, or a message that could not be decoded: the failure side of a result.
struct ControlError {
    // The failed command's "id"; absent when the message gave no usable id.
    std::optional<std::string> id;
    ControlErrorCode code = ControlErrorCode::internal;
    std::string message;
    // One key in practice: "path" (a string) or "offending" (an array of strings).
    std::optional<ControlJSON::Object> detail;

    // "<wire code>: <message>".
    std::string description() const;

    bool operator==(const ControlError&) const = default;
};

}  // namespace lumetra
