/*
 * Asks two kinds of question over D-Bus with blocking sd-bus calls, and folds failures, a null bus
 * included, into no value or false.
 */
#include "Platform/Desktop/BusProperty.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace lumetra {

std::optional<std::string> readStringProperty(sd_bus* bus, const char* service, const char* path,
                                              const char* interface, const char* property) {
    if (bus == nullptr) {
        return std::nullopt;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* text = nullptr;
    const int result =
        sd_bus_get_property_string(bus, service, path, interface, property, &error, &text);
    // The error text is not used, only the result code, but the structure may own memory either
    // way.
    sd_bus_error_free(&error);
    if (result < 0 || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    // sd-bus hands over a malloc'd string that the caller must release, hence the copy first.
    std::free(text);
    return value;
}

bool busNameHasOwner(sd_bus* bus, const char* name) {
    if (bus == nullptr) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus stores a D-Bus boolean as an int, so reading it into a bool would write past it.
    int owned = 0;
    const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", &error, &reply,
                                          "s", name) >= 0 &&
                       sd_bus_message_read(reply, "b", &owned) >= 0;
    // Both releases accept the untouched initial values, so they run whether or not the call
    // succeeded.
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return asked && owned != 0;
}

}  // namespace lumetra
