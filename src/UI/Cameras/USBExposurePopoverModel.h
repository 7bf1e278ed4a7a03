#pragma once

#include "USBCameras/USBCameraControlSettings.h"
#include "UVC/UVCControlKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

class USBCameraControlsStore;

// What the exposure popover shows for one camera, from the store's published state, and the
// maths of its sliders. Qt-free; main thread.
struct USBExposurePopoverModel {
    // A slider over integers in steps of `step` from min; what it stores is min + index × step,
    // within min to max.
    struct LinearRow {
        UVCControlKind kind;
        std::int64_t min = 0;
        std::int64_t max = 0;
        std::int64_t step = 1;
        std::int64_t value = 0;
        std::string valueText;
        int index() const;
        int lastIndex() const;
        std::int64_t valueAt(int index) const;
    };
    struct ExposureRow {
        UVCControlRange range;
        std::int64_t units = 0;
        std::string valueText;
        double fraction = 0;
        bool enabled = false;  // off while auto exposure is on
    };
    struct State {
        bool probing = false;
        std::optional<std::string> unavailable;  // shown only while not probing
        bool showsAuto = false;
        bool autoExposure = true;
        std::optional<ExposureRow> exposure;
        std::optional<LinearRow> gain;
        std::optional<LinearRow> brightness;
        std::optional<LinearRow> backlight;
        bool showsReset = false;
    };

    static State state(const USBCameraControlsStore& store, const std::string& identity);

    // Exposure in 100 µs units: "1/N s" below a second, "%.1f s" from one second.
    static std::string exposureLabel(std::int64_t units);
    // Logarithmic: equal distances are equal ratios, from max(min, 1) to the larger of max and
    // that + 1.
    static double exposureFraction(std::int64_t units, const UVCControlRange& range);
    static std::int64_t exposureUnits(double fraction, const UVCControlRange& range);
    // Stored, else the camera's current value, else the range's default.
    static std::int64_t shownValue(std::optional<std::int64_t> stored, UVCControlKind kind,
                                   const USBCameraControlCapabilities& capabilities);
    // A position rounded (halves away from zero) and clamped into the range.
    static std::int64_t linearValue(double position, const UVCControlRange& range);
    // The positions of the exposure slider: 0…1 in this many integer steps.
    static constexpr int exposureSteps = 10000;
};

}  // namespace lumetra
