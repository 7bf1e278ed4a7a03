/*
 * Keeps a size in units beside an optional pixel override, and exposes both as parameters guarded
 * by one lock. Writing the pixel parameter sets the override, writing the units parameter removes
 * it, and pixels() resolves whichever is in force. The callbacks capture this, so the object must
 * outlive the parameters made from it.
 */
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
    auto parameter = [&](std::string parameterID, bool visible, std::function<double()> get,
                         std::function<void(double)> set) {
        return TunableParameter{
            .id = std::move(parameterID),
            .title = title,
            .range = range,
            .format = format,
            .originalDefault = originalDefault_,
            .get = std::move(get),
            .set = std::move(set),
            .isVisibleInLibrary = visible,
        };
    };
    auto legacy = parameter(
        id, false,
        [this] {
            std::lock_guard guard(lock_);
            return legacyPixels_.value_or(units_);
        },
        // Writing back the value read while no legacy value exists must not pin the look to
        // pixels.
        [this](double value) {
            std::lock_guard guard(lock_);
            // With 8 units and no override, writing 8 is dropped while 9 becomes an override of 9
            // pixels. Once an override exists, each write replaces it.
            if (!legacyPixels_ && value == units_) {
                return;
            }
            legacyPixels_ = value;
        });
    auto units = parameter(
        id + "Units", true,
        [this] {
            std::lock_guard guard(lock_);
            return units_;
        },
        [this](double value) {
            std::lock_guard guard(lock_);
            units_ = value;
            // Cleared under the same lock as the write, so no reader sees the new units with the
            // old override still present.
            legacyPixels_.reset();
        });
    return {std::move(legacy), std::move(units)};
}

double PixelUnitValue::pixels(double unitScale) const {
    std::lock_guard guard(lock_);
    // 8 units at scale 2 give 16 pixels; an override of 12 gives 12 at any scale.
    return legacyPixels_ ? *legacyPixels_ : units_ * unitScale;
}

}  // namespace lumetra
