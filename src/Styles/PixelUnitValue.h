#pragma once

#include "Styles/TunableParameter.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A size parameter in resolution-independent units (one unit = one pixel at 1920 wide), with
// an optional pixel value from older saved state that wins while present. The look owns it;
// its two parameters point at it without owning it. Thread safe: visualizers resolve it while
// encoding GPU work.
class PixelUnitValue {
public:
    explicit PixelUnitValue(double originalDefault);

    PixelUnitValue(const PixelUnitValue&) = delete;
    PixelUnitValue& operator=(const PixelUnitValue&) = delete;

    double originalDefault() const { return originalDefault_; }
    double units() const;
    std::optional<double> legacyPixels() const;

    // The legacy pixel parameter (identifier `id`, hidden) and the units parameter (`id` +
    // "Units", visible), in that order. A look lists both, the legacy one first.
    std::vector<TunableParameter> parameters(const std::string& id, const std::string& title,
                                             ParameterRange range, const std::string& format);

    // The legacy pixels when present, else units × unitScale.
    double pixels(double unitScale) const;

private:
    const double originalDefault_;
    mutable std::mutex lock_;
    double units_;
    std::optional<double> legacyPixels_;
};

}  // namespace lumetra
