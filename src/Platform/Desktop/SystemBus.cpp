/*
 * Opens sd-bus connections, either to the standard system or user bus or to a given address, with
 * errors as negative errno values.
 */
#include "Platform/Desktop/SystemBus.h"

#include <systemd/sd-bus.h>

namespace lumetra {

namespace {
int openClient(const std::string& address, sd_bus** bus) {
    int result = sd_bus_new(bus);
    if (result < 0) {
        return result;
    }
    // Address and client mode must be set before the start. The first failing step skips the rest,
    // and the unref leaves *bus null.
    if ((result = sd_bus_set_address(*bus, address.c_str())) < 0 ||
        (result = sd_bus_set_bus_client(*bus, 1)) < 0 || (result = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
    }
    return result;
}
}  // namespace

int openSystemBus(const std::optional<std::string>& address, sd_bus** bus) {
    return address ? openClient(*address, bus) : sd_bus_open_system(bus);
}

int openSessionBus(const std::optional<std::string>& address, sd_bus** bus) {
    return address ? openClient(*address, bus) : sd_bus_open_user(bus);
}

}  // namespace lumetra
