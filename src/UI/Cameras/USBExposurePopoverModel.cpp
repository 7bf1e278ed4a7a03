/*
 * Builds the popover's state for one camera from the controls store, and converts between slider
 * positions and control values. state looks up capabilities and settings by identity, picks each
 * value through shownValue, and adds a row where the camera reports a usable range. Exposure runs
 * on a logarithmic scale whose two directions share logBounds, while the other controls step
 * evenly through LinearRow. The store is only read here.
 */
#include "UI/Cameras/USBExposurePopoverModel.h"

#include "USBCameras/USBCameraControlsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

std::int64_t roundAway(double value) {
    return std::int64_t(std::round(value));  // std::round rounds halves away from zero
}

// The lower bound of 1 keeps the ratios and logarithms finite, and the gap of at least 1 keeps
// log(hi / lo) above zero as a divisor. A range of 0 to 0 becomes 1 to 2.
std::pair<double, double> logBounds(const UVCControlRange& range) {
    const double lo = double(std::max<std::int64_t>(range.min, 1));
    const double hi = std::max(double(range.max), lo + 1);
    return {lo, hi};
}

}  // namespace

// Units below 1 count as 1, giving "1/10000 s". 156 units are 0.0156 s, whose inverse 64.1 gives
// "1/64 s"; near a second the steps are coarse, as 6000 units already read "1/2 s".
std::string USBExposurePopoverModel::exposureLabel(std::int64_t units) {
    const double seconds = double(std::max<std::int64_t>(units, 1)) / 10000.0;
    char text[32];
    if (seconds >= 1) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return text;
    }
    const auto n = std::max<std::int64_t>(roundAway(1 / seconds), 1);
    return "1/" + std::to_string(n) + " s";
}

// Clamping first keeps the result within 0 to 1. On a range of 1 to 10000, 100 units give 0.5,
// since 100 is the same ratio from either end.
double USBExposurePopoverModel::exposureFraction(std::int64_t units, const UVCControlRange& range) {
    const auto [lo, hi] = logBounds(range);
    const double v = std::clamp(double(units), lo, hi);
    return std::log(v / lo) / std::log(hi / lo);
}

// Inverse of exposureFraction, up to rounding: 0.25 on a range of 1 to 10000 gives 10. NaN and
// both infinities go to the low end, like negatives.
std::int64_t USBExposurePopoverModel::exposureUnits(double fraction, const UVCControlRange& range) {
    if (!std::isfinite(fraction) || fraction <= 0) {
        fraction = 0;
    }
    fraction = std::min(fraction, 1.0);
    const auto [lo, hi] = logBounds(range);
    const auto units = roundAway(lo * std::pow(hi / lo, fraction));
    // logBounds may have widened the range, so the result is brought back to the camera's own
    // limits. The inner max keeps the clamp's upper limit from falling below its lower one, which
    // std::clamp requires.
    return std::clamp(units, range.min, std::max(range.max, range.min));
}

// A stored or current value is returned as it is, even outside the range. A kind with no value and
// no range gives 0.
std::int64_t USBExposurePopoverModel::shownValue(std::optional<std::int64_t> stored,
                                                 UVCControlKind kind,
                                                 const USBCameraControlCapabilities& capabilities) {
    if (stored) {
        return *stored;
    }
    if (auto it = capabilities.current.find(kind); it != capabilities.current.end()) {
        return it->second;
    }
    auto range = capabilities.ranges.find(kind);
    return range == capabilities.ranges.end() ? 0 : range->second.def;
}

std::int64_t USBExposurePopoverModel::linearValue(double position, const UVCControlRange& range) {
    const double clamped = std::isfinite(position) ? position : double(range.min);
    return std::clamp(roundAway(clamped), range.min, std::max(range.max, range.min));
}

// Rounds the division up so that max stays reachable when step does not divide the span. From 0 to
// 10 by 4 gives 3, and valueAt(3) clamps 12 to 10. step must be at least 1.
int USBExposurePopoverModel::LinearRow::lastIndex() const {
    return int((max - min + step - 1) / step);
}

// Adding half a step picks the nearest position: from 0 by 4, a value of 5 gives 1 and 6 gives 2.
// The clamp holds values outside the range at the slider's ends.
int USBExposurePopoverModel::LinearRow::index() const {
    return int(std::clamp<std::int64_t>((value - min + step / 2) / step, 0, lastIndex()));
}

std::int64_t USBExposurePopoverModel::LinearRow::valueAt(int index) const {
    return std::clamp<std::int64_t>(min + std::int64_t(index) * step, min, max);
}

USBExposurePopoverModel::State USBExposurePopoverModel::state(const USBCameraControlsStore& store,
                                                              const std::string& identity) {
    State state;
    USBCameraControlCapabilities caps;
    if (auto it = store.capabilities().find(identity); it != store.capabilities().end()) {
        caps = it->second;
    }
    USBCameraControlSettings settings;
    if (auto it = store.settings().find(identity); it != store.settings().end()) {
        settings = it->second;
    }
    state.probing = store.probing().contains(identity);
    if (!state.probing) {
        if (auto it = store.controlsUnavailable().find(identity);
            it != store.controlsUnavailable().end()) {
            state.unavailable = it->second;
        }
    }
    state.autoExposure = settings.autoExposure;
    state.showsAuto = caps.aeModeBitmap != 0;
    if (auto it = caps.ranges.find(UVCControlKind::exposureTimeAbsolute); it != caps.ranges.end()) {
        ExposureRow row;
        row.range = it->second;
        // The label uses the unclamped units while the fraction is clamped, so an out-of-range
        // value is still shown as it is with the slider at its end.
        row.units = shownValue(settings.exposureTime, UVCControlKind::exposureTimeAbsolute, caps);
        row.valueText = exposureLabel(row.units);
        row.fraction = exposureFraction(row.units, row.range);
        row.enabled = !settings.autoExposure;
        state.exposure = row;
    }
    // A range without at least two distinct values gives no row. A reported resolution below 2
    // becomes a step of 1, which also keeps the divisions in LinearRow away from zero.
    auto linear = [&caps](UVCControlKind kind,
                          std::optional<std::int64_t> stored) -> std::optional<LinearRow> {
        auto it = caps.ranges.find(kind);
        if (it == caps.ranges.end() || !(it->second.min < it->second.max)) {
            return std::nullopt;
        }
        LinearRow row{kind, it->second.min, it->second.max,
                      it->second.res >= 2 ? it->second.res : 1};
        row.value = shownValue(stored, kind, caps);
        row.valueText = std::to_string(row.value);
        return row;
    };
    state.gain = linear(UVCControlKind::gain, settings.gain);
    state.brightness = linear(UVCControlKind::brightness, settings.brightness);
    state.backlight = linear(UVCControlKind::backlightCompensation, settings.backlightCompensation);
    // Tests the reported ranges rather than the rows, so a range too narrow for a slider still
    // brings up the reset.
    state.showsReset = !caps.ranges.empty() || caps.aeModeBitmap != 0;
    return state;
}

}  // namespace lumetra
