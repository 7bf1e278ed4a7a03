#pragma once

#include "Concurrency/LockedState.h"
#include "Styles/TunableParameter.h"

#include <string>

namespace lumetra {

// A parameter over a camera effect's value kept in a LockedState, so that control commands may
// set it from any thread while the main thread reads it. `set` stores the value as given. The
// state must outlive the parameter, as its effect does.
inline TunableParameter lockedParameter(std::string id, std::string title, ParameterRange range,
                                        double originalDefault, LockedState<double>& state,
                                        std::string format = "%.2f") {
    LockedState<double>* value = &state;
    return TunableParameter{
        .id = std::move(id),
        .title = std::move(title),
        .range = range,
        .format = std::move(format),
        .originalDefault = originalDefault,
        .get = [value] { return value->get(); },
        .set = [value](double v) { value->set(v); },
        .isVisibleInLibrary = true,
    };
}

}  // namespace lumetra
