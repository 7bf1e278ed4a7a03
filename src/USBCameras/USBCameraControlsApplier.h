#pragma once

#include "USBCameras/USBCameraControlSettings.h"
#include "UVC/UVCCamera.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// Writes one settings record to an open camera in a fixed order, each value clamped to the
// range read just before; every error is folded into the outcome (the first one's text kept).
// Blocking; called on the controls queue only.
struct USBCameraControlsApplier {
    struct Outcome {
        bool manual = false;
        std::optional<std::int64_t> exposureTime;  // as written
        std::optional<std::int64_t> gain;          // as written
        std::optional<std::string> error;
        bool operator==(const Outcome&) const = default;
    };

    static Outcome apply(const USBCameraControlSettings& settings, UVCCamera& camera);
    // The automatic mode to write: the camera's default when it is automatic and supported,
    // else aperture priority, auto, shutter priority as supported, else auto.
    static std::int64_t autoModeBit(const UVCControlRange& range);
    static std::string eventLine(const std::string& identity, const Outcome& outcome);
    // The smaller of max(max, min) and max(min, value).
    static std::int64_t clamp(std::int64_t value, const UVCControlRange& range);
};

}  // namespace lumetra
