#pragma once

#include "Diagnostics/ThermalState.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The one health chip the preview shows, and the report's power line. Pure functions.
struct SystemHealthAdvisory {
    struct Chip {
        std::string text;
        std::string remedy;
        bool operator==(const Chip&) const = default;
    };

    // Heat outranks Low Power Mode, which outranks battery.
    static std::optional<Chip> chip(bool onBattery, bool lowPower, ThermalState thermal);
    // "AC  ·  power saver off  ·  thermal nominal".
    static std::string powerLine(bool onBattery, bool lowPower, ThermalState thermal);
    static std::string_view thermalName(ThermalState state);
};

}  // namespace lumetra
