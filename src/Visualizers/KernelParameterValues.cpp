/*
 * Keeps the current value of each spec in lists that share one index: a number in values_ or, for
 * a pixel spec, a PixelUnitValue. parameters() hands out the controls that set these values and
 * value() reads them back for the kernel.
 */
#include "Visualizers/KernelParameterValues.h"

#include "Styles/PlainParameter.h"

#include <algorithm>

namespace lumetra {

KernelParameterValues::KernelParameterValues(std::vector<ConcertKernelParameter> specs)
    : specs_(std::move(specs)) {
    for (const ConcertKernelParameter& spec : specs_) {
        values_.push_back(spec.defaultValue);
        // The null entry for a plain spec keeps the lists aligned and marks which kind it is.
        pixelValues_.push_back(spec.pixel ? std::make_unique<PixelUnitValue>(spec.defaultValue)
                                          : nullptr);
    }
}

std::vector<TunableParameter> KernelParameterValues::parameters() {
    std::vector<TunableParameter> list;
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        const ConcertKernelParameter& spec = specs_[i];
        if (pixelValues_[i]) {
            for (TunableParameter& p :
                 pixelValues_[i]->parameters(spec.id, spec.title, spec.range, spec.format)) {
                list.push_back(std::move(p));
            }
        } else {
            // The parameter refers to this element, so values_ must not grow after the
            // constructor.
            list.push_back(plainParameter(spec.id, spec.title, spec.range, spec.defaultValue,
                                          values_[i], spec.format));
        }
    }
    return list;
}

double KernelParameterValues::value(std::size_t index, double unitScale) const {
    if (index >= specs_.size()) {
        return 0;
    }
    return pixelValues_[index] ? pixelValues_[index]->pixels(unitScale) : values_[index];
}

std::optional<double> KernelParameterValues::longestPixels(double unitScale) const {
    std::optional<double> longest;
    for (const auto& pixels : pixelValues_) {
        if (pixels) {
            // The first pixel length seeds the maximum, so no made-up 0 takes part in the
            // comparison.
            longest =
                std::max(longest.value_or(pixels->pixels(unitScale)), pixels->pixels(unitScale));
        }
    }
    return longest;
}

}  // namespace lumetra
