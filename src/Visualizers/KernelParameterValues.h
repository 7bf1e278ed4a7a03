#pragma once

#include "Styles/PixelUnitValue.h"
#include "Styles/TunableParameter.h"
#include "Visualizers/ConcertKernelParameter.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

// The numeric inputs of a look drawn by one kernel, from their descriptions: each input's current
// value (a pixel input's in a PixelUnitValue, so that it scales with the picture's width) and the
// parameters that set them. The parameters point into this object, which therefore stays where
// it was made. Main thread.
class KernelParameterValues {
public:
    explicit KernelParameterValues(std::vector<ConcertKernelParameter> specs);
    KernelParameterValues(const KernelParameterValues&) = delete;
    KernelParameterValues& operator=(const KernelParameterValues&) = delete;

    const std::vector<ConcertKernelParameter>& specs() const { return specs_; }
    // Each spec in order: a pixel spec as its hidden pixel parameter and its visible "Units"
    // one, a plain spec as one parameter.
    std::vector<TunableParameter> parameters();
    // The value the kernel gets for spec `index` at a unit scale: a pixel spec's legacy pixels
    // when set, else its units × the scale; a plain spec's value; 0 past the specs.
    double value(std::size_t index, double unitScale) const;
    // The longest length the pixel specs resolve to at a unit scale; none without a pixel spec.
    std::optional<double> longestPixels(double unitScale) const;

private:
    std::vector<ConcertKernelParameter> specs_;
    // One per spec; a pixel spec's entry is unused (its PixelUnitValue holds the value).
    std::vector<double> values_;
    // One per spec, null for a plain spec.
    std::vector<std::unique_ptr<PixelUnitValue>> pixelValues_;
};

}  // namespace lumetra
