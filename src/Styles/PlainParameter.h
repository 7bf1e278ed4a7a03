#pragma once

#include "Styles/TunableParameter.h"

#include <string>

namespace lumetra {

// A parameter over a plain double field of a look: `get` reads the field, `set` stores the value
// as given (no clamping: callers clamp into the range). The field must outlive the parameter,
// as its look does. Main thread.
inline TunableParameter plainParameter(std::string id, std::string title, ParameterRange range,
                                       double originalDefault, double& field,
                                       std::string format = "%.2f") {
    double* value = &field;
    return TunableParameter{
        .id = std::move(id),
        .title = std::move(title),
        .range = range,
        .format = std::move(format),
        .originalDefault = originalDefault,
        .get = [value] { return *value; },
        .set = [value](double v) { *value = v; },
        .isVisibleInLibrary = true,
    };
}

}  // namespace lumetra
