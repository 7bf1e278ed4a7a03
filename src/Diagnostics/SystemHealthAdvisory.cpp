/*
 * Turns power, power saver and thermal readings into text: one warning chip at most, and one
 * status line. The caller passes the readings in, and nothing is stored.
 */
#include "Diagnostics/SystemHealthAdvisory.h"

namespace lumetra {

std::string_view SystemHealthAdvisory::thermalName(ThermalState state) {
    switch (state) {
        case ThermalState::nominal:
            return "nominal";
        case ThermalState::fair:
            return "fair";
        case ThermalState::serious:
            return "serious";
        case ThermalState::critical:
            return "critical";
    }
    // Reached only by a value outside the four named states.
    return "unknown";
}

std::optional<SystemHealthAdvisory::Chip> SystemHealthAdvisory::chip(bool onBattery, bool lowPower,
                                                                     ThermalState thermal) {
    // The checks run from most to least urgent and the first hit wins, so a hot computer on
    // battery shows only the heat chip. A fair state raises no chip of its own.
    if (thermal == ThermalState::serious || thermal == ThermalState::critical) {
        return Chip{"HOT — throttling",
                    "This computer is throttling to cool down. Improve airflow, move out of the "
                    "sun, or lower the render scale."};
    }
    if (lowPower) {
        return Chip{"POWER SAVER",
                    "The power saver caps performance. Choose another power profile in the "
                    "system settings."};
    }
    if (onBattery) {
        return Chip{"ON BATTERY",
                    "Plug in for the show: battery power can throttle this computer and the "
                    "battery may run out."};
    }
    return std::nullopt;
}

// (true, false, fair) gives "battery  ·  power saver off  ·  thermal fair".
std::string SystemHealthAdvisory::powerLine(bool onBattery, bool lowPower, ThermalState thermal) {
    return std::string(onBattery ? "battery" : "AC") + "  ·  power saver " +
           (lowPower ? "on" : "off") + "  ·  thermal " + std::string(thermalName(thermal));
}

}  // namespace lumetra
