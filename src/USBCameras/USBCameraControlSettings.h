#pragma once

#include "UVC/UVCControlKind.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>

namespace lumetra {

// One camera's image-control settings. Exposure time in 100 µs units; the others in the
// camera's own units. An absent value leaves the camera's alone.
struct USBCameraControlSettings {
    bool autoExposure = true;
    std::optional<std::int64_t> exposureTime;
    std::optional<std::int64_t> gain;
    std::optional<std::int64_t> brightness;
    std::optional<std::int64_t> backlightCompensation;

    bool operator==(const USBCameraControlSettings&) const = default;
    // Absent fields are omitted and a null reads as absent; "autoExposure" is required.
    friend void to_json(nlohmann::json& json, const USBCameraControlSettings& settings);
    friend void from_json(const nlohmann::json& json, USBCameraControlSettings& settings);
};

// What a probe read from a camera: the ranges and current values of the controls other than
// the auto-exposure mode, and the supported-mode bitmap (0 without that control).
struct USBCameraControlCapabilities {
    std::map<UVCControlKind, UVCControlRange> ranges;
    std::map<UVCControlKind, std::int64_t> current;
    std::int64_t aeModeBitmap = 0;

    bool operator==(const USBCameraControlCapabilities&) const = default;
};

}  // namespace lumetra
