#pragma once

#include "Styles/Tunable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lumetra::testing {

// Sets a look's parameter through its Tunable surface, as panels and control commands do.
inline void setParameter(Tunable& look, std::string_view id, double value) {
    for (auto& parameter : look.parameters()) {
        if (parameter.id == id) {
            parameter.set(value);
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << id;
}

// Reads a look's parameter through its Tunable surface.
inline double parameterValue(Tunable& look, std::string_view id) {
    for (auto& parameter : look.parameters()) {
        if (parameter.id == id) {
            return parameter.get();
        }
    }
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

}  // namespace lumetra::testing
