/*
 * Connects to the system bus, by default or at a given address, passing back sd-bus's negative
 * code on failure.
 */
#include "Platform/SystemBus.h"

#include <systemd/sd-bus.h>

namespace lumetra {

int openSystemBus(const std::optional<std::string>& address, sd_bus** bus) {
    if (!address) {
        return sd_bus_open_system(bus);
    }
    int result = sd_bus_new(bus);
    if (result < 0) {
        return result;
    }
    // sd_bus_unref returns null, so a failed step leaves the caller no dangling pointer.
    if ((result = sd_bus_set_address(*bus, address->c_str())) < 0 ||
        (result = sd_bus_set_bus_client(*bus, 1)) < 0 || (result = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
    }
    return result;
}

}  // namespace lumetra
