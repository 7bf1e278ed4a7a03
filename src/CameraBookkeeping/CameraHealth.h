/*
 * Names the camera grades and converts them to and from text. Parsing compares against rawValue,
 * so both directions share one spelling, and a new grade needs an entry in the array as well as a
 * case in the switch.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumetra {

// A remote camera's grade over the last minute.
enum class CameraHealth { ok, weak, unknown };

constexpr std::array<CameraHealth, 3> allCameraHealths{CameraHealth::ok, CameraHealth::weak,
                                                       CameraHealth::unknown};

constexpr std::string_view rawValue(CameraHealth health) {
    switch (health) {
        case CameraHealth::ok:
            return "ok";
        case CameraHealth::weak:
            return "weak";
        case CameraHealth::unknown:
            return "unknown";
    }
    // Reached only by a value that is not an enumerator.
    return "unknown";
}

constexpr std::optional<CameraHealth> cameraHealthFromRawValue(std::string_view raw) {
    for (auto health : allCameraHealths) {
        if (rawValue(health) == raw) {
            return health;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
