#pragma once

#include "Control/ControlWireEnum.h"

#include <array>
#include <optional>
#include <string_view>

namespace lumetra {

// The protocol's error codes; the raw value is the wire string.
enum class ControlErrorCode {
    unknownType,
    invalidEnvelope,
    invalidAddress,
    unknownAddress,
    valueOutOfRange,
    valueWrongType,
    partialRejected,
    rateLimited,
    unsupportedVersion,
    transportCapacity,
    unauthorized,
    cameraPermissionRequired,
    internal,
};

template <>
struct ControlWireNames<ControlErrorCode> {
    static constexpr std::array<std::string_view, 13> names{
        "error.unknown_type",       "error.invalid_envelope",   "error.invalid_address",
        "error.unknown_address",    "error.value_out_of_range", "error.value_wrong_type",
        "error.partial_rejected",   "error.rate_limited",       "error.unsupported_version",
        "error.transport_capacity", "error.unauthorized",       "error.camera.permission_required",
        "error.internal",
    };
};

inline std::string_view rawValue(ControlErrorCode code) {
    return wireString(code);
}

// The code whose wire string equals the text exactly; any other text gives none.
inline std::optional<ControlErrorCode> controlErrorCode(std::string_view rawValue) {
    return wireCase<ControlErrorCode>(rawValue);
}

}  // namespace lumetra
