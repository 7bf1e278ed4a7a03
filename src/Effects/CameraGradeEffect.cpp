/*
 * Grades the camera picture from five locked values that other threads may change while it runs.
 * apply() takes one copy of each value, turns those away from neutral into optional steps and
 * hands the steps to a single filter call.
 */
#include "Effects/CameraGradeEffect.h"

#include "Effects/LockedParameter.h"
#include "Platform/Image/ImageFilters.h"

#include <cmath>
#include <optional>

namespace lumetra {

namespace {

constexpr double neutralTolerance = 0.0001;

}  // namespace

std::vector<TunableParameter> CameraGradeEffect::parameters() {
    return {
        lockedParameter("exposure", "Exposure (EV)", {-2, 2}, 0, exposure_),
        lockedParameter("temperature", "Temperature", {-1, 1}, 0, temperature_),
        lockedParameter("tint", "Tint", {-1, 1}, 0, tint_),
        lockedParameter("saturation", "Saturation", {0, 2}, 1, saturation_),
        lockedParameter("contrast", "Contrast", {0.5, 1.5}, 1, contrast_),
    };
}

void CameraGradeEffect::apply(EffectFrame& frame, const StyleContext&) {
    const double exposure = exposure_.get();
    const double temperature = temperature_.get();
    const double tint = tint_.get();
    const double saturation = saturation_.get();
    const double contrast = contrast_.get();
    // One NaN or infinity leaves the whole frame ungraded, so it can't spread into the pixels.
    for (double v : {exposure, temperature, tint, saturation, contrast}) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    std::optional<double> exposureStep;
    if (std::abs(exposure) > neutralTolerance) {
        exposureStep = exposure;
    }
    std::optional<WhiteBalanceShift> whiteBalance;
    if (std::abs(temperature) > neutralTolerance || std::abs(tint) > neutralTolerance) {
        // Temperature 0.5 and tint -0.2 give the pair 8000 and -20 against the fixed 6500 and 0.
        // At neutral both pairs are equal, which is why the step can be left out.
        whiteBalance = WhiteBalanceShift{{6500 + 3000 * temperature, 100 * tint}, {6500, 0}};
    }
    std::optional<ColorControls> controls;
    if (std::abs(saturation - 1) > neutralTolerance || std::abs(contrast - 1) > neutralTolerance) {
        controls = ColorControls{.saturation = saturation, .brightness = 0, .contrast = contrast};
    }
    const Rect extent = frame.image.extent();
    frame.image = ImageFilters::gradedInOnePass(frame.image, exposureStep, whiteBalance, controls)
                      .cropped(extent);
}

}  // namespace lumetra
