#pragma once

#include "Concurrency/LockedState.h"
#include "Styles/PixelUnitValue.h"
#include "Styles/TunableParameter.h"

#include <string>
#include <vector>

namespace lumetra {

// Builds a look's parameter list over its stored fields, in list order. The parameters point
// at the fields without owning them. Main thread.
class TunableParameterList {
public:
    // A plain value: the getter returns the field, the setter stores what it is given.
    TunableParameterList& value(std::string id, std::string title, ParameterRange range,
                                double originalDefault, std::string format, double& field,
                                bool visibleInLibrary = true);
    // The two entries of a PixelUnitValue: the hidden legacy pixels `id`, then `id` + "Units".
    TunableParameterList& units(PixelUnitValue& field, const std::string& id,
                                const std::string& title, ParameterRange range,
                                const std::string& format);
    // A momentary request, range 0 to 1, default 0, "%.0f": a value of 0.5 or more sets the
    // request, a lower one does nothing; it reads 1 while the request waits, else 0. The look
    // takes the request on its next frame.
    TunableParameterList& momentary(std::string id, std::string title, LockedState<bool>& request);

    std::vector<TunableParameter> take() { return std::move(parameters_); }

private:
    std::vector<TunableParameter> parameters_;
};

}  // namespace lumetra
