/*
 * Turns a settings record into writes on an open camera and sums them up as an Outcome and one log
 * line. apply() settles the exposure mode before the exposure time, since UVC cameras commonly
 * refuse a time while an automatic mode is on. A failed write does not stop the later ones.
 */
#include "USBCameras/USBCameraControlsApplier.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

// In a range of 10 to 100, 250 gives 100 and 3 gives 10. An inverted range, such as min 100 and
// max 10, gives min for every value, where std::clamp would be undefined.
std::int64_t USBCameraControlsApplier::clamp(std::int64_t value, const UVCControlRange& range) {
    return std::min(std::max(range.max, range.min), std::max(range.min, value));
}

// For the mode control, res is a bitmap of supported modes, not a step. With UVC's bits, res 9
// (manual 1, aperture priority 8) and def 1 give 8: the default is manual, so the loop chooses.
std::int64_t USBCameraControlsApplier::autoModeBit(const UVCControlRange& range) {
    if (range.def >= 2 && (range.def & range.res) != 0) {
        return range.def;
    }
    for (auto mode :
         {UVCAEMode::aperturePriority, UVCAEMode::automatic, UVCAEMode::shutterPriority}) {
        if (range.res & mode) {
            return mode;
        }
    }
    return UVCAEMode::automatic;
}

USBCameraControlsApplier::Outcome USBCameraControlsApplier::apply(
    const USBCameraControlSettings& settings, UVCCamera& camera) {
    Outcome outcome;
    auto note = [&outcome](const UVCError& error) {
        if (!outcome.error) {
            outcome.error = error.description();
        }
    };
    // Range, clamp, write; the written value, or none after an error.
    auto write = [&](UVCControlKind kind,
                     const std::optional<std::int64_t>& wanted) -> std::optional<std::int64_t> {
        // An absent value or an unsupported control is skipped and does not count as an error.
        if (!wanted || !camera.supports(kind)) {
            return std::nullopt;
        }
        auto range = camera.range(kind);
        if (!range) {
            note(range.error());
            return std::nullopt;
        }
        const auto value = clamp(*wanted, *range);
        if (auto set = camera.set(kind, value); !set) {
            note(set.error());
            return std::nullopt;
        }
        return value;
    };

    bool exposureRuns = false;
    if (camera.supports(UVCControlKind::aeMode)) {
        if (settings.autoExposure) {
            auto range = camera.range(UVCControlKind::aeMode);
            if (!range) {
                note(range.error());
            } else if (auto set = camera.set(UVCControlKind::aeMode, autoModeBit(*range)); !set) {
                note(set.error());
            }
        } else {
            if (auto set = camera.set(UVCControlKind::aeMode, UVCAEMode::manual); !set) {
                note(set.error());
            } else {
                outcome.manual = true;
            }
            // The exposure time is tried even when the switch to manual failed; outcome.manual
            // then stays false and the event line says "auto".
            exposureRuns = true;
        }
    } else {
        // Without a mode control there is nothing to switch, so the wish itself decides whether
        // the time is written.
        outcome.manual = !settings.autoExposure;
        exposureRuns = !settings.autoExposure;
    }
    if (exposureRuns) {
        outcome.exposureTime = write(UVCControlKind::exposureTimeAbsolute, settings.exposureTime);
    }
    outcome.gain = write(UVCControlKind::gain, settings.gain);
    // The written values of these two are not kept; only their errors reach the outcome.
    write(UVCControlKind::brightness, settings.brightness);
    write(UVCControlKind::backlightCompensation, settings.backlightCompensation);
    return outcome;
}

std::string USBCameraControlsApplier::eventLine(const std::string& identity,
                                                const Outcome& outcome) {
    const std::string head = "usb-camera " + identity + ": exposure ";
    if (!outcome.manual) {
        return head + "auto";
    }
    std::string shutter = "-";
    if (outcome.exposureTime) {
        // Exposure is in 100 µs units, 10000 to the second: 333 gives 30.03, so "1/30s". The inner
        // max keeps 0 from dividing, and the outer one turns times over a second, such as 30000,
        // into "1/1s".
        const double n =
            std::round(10000.0 / double(std::max<std::int64_t>(*outcome.exposureTime, 1)));
        shutter = "1/" + std::to_string(std::max<std::int64_t>(std::int64_t(n), 1)) + "s";
    }
    const std::string gain = outcome.gain ? std::to_string(*outcome.gain) : "-";
    return head + "manual " + shutter + " gain " + gain;
}

}  // namespace lumetra
