#include "Styles/PixelUnitValue.h"

namespace lumetra {

PixelUnitValue::PixelUnitValue(double originalDefault)
    : originalDefault_(originalDefault), units_(originalDefault) {}

double PixelUnitValue::units() const {
    std::lock_guard guard(lock_);
    return units_;
}

std::optional<double> PixelUnitValue::legacyPixels() const {
    std::lock_guard guard(lock_);
    return legacyPixels_;
}

std::vector<TunableParameter> PixelUnitValue::parameters(const std::string& id,
                                                         const std::string& title,
                                                         ParameterRange range,
                                                         const std::string& format) {
    TunableParameter legacy{
        .id = id,
        .title = title,
        .range = range,
        .format = format,
        .originalDefault = originalDefault_,
        .get =
            [this] {
                std::lock_guard guard(lock_);
                return legacyPixels_.value_or(units_);
            },
        // Writing back the value read while no legacy value exists must not pin the look
        // to pixels.
        .set =
            [this](double value) {
                std::lock_guard guard(lock_);
                if (!legacyPixels_ && value == units_) {
                    return;
                }
                legacyPixels_ = value;
            },
        .isVisibleInLibrary = false,
    };
    TunableParameter units{
        .id = id + "Units",
        .title = title,
        .range = range,
        .format = format,
        .originalDefault = originalDefault_,
        .get =
            [this] {
                std::lock_guard guard(lock_);
                return units_;
            },
        .set =
            [this](double value) {
                std::lock_guard guard(lock_);
                units_ = value;
                legacyPixels_.reset();
            },
        .isVisibleInLibrary = true,
    };
    return {std::move(legacy), std::move(units)};
}

double PixelUnitValue::pixels(double unitScale) const {
    std::lock_guard guard(lock_);
    return legacyPixels_ ? *legacyPixels_ : units_ * unitScale;
}

}  // namespace lumetra
