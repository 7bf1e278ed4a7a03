/*
 * Finds a unit's state in two D-Bus steps: the manager's GetUnit turns the unit name into an
 * object path, then a property read on that path gives the state string. A step that gets no
 * answer ends in unknown, except for the one D-Bus error saying that the unit is not loaded.
 */
#include "Platform/Desktop/SystemdUnits.h"

#include "Platform/Desktop/BusProperty.h"

#include <systemd/sd-bus.h>

#include <string>

namespace lumetra {

namespace {
constexpr const char* systemdName = "org.freedesktop.systemd1";
}  // namespace

SystemdUnitState systemdUnitState(sd_bus* bus, const char* unit) {
    // Asked only of a running systemd: a call to a missing name could start a service.
    if (bus == nullptr || !busNameHasOwner(bus, systemdName)) {
        return SystemdUnitState::unknown;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    std::string unitPath;
    const int called = sd_bus_call_method(bus, systemdName, "/org/freedesktop/systemd1",
                                          "org.freedesktop.systemd1.Manager", "GetUnit", &error,
                                          &reply, "s", unit);
    // Evaluated before sd_bus_error_free below, which clears the error name it compares.
    const bool notLoaded =
        called < 0 && sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit");
    if (called >= 0 && sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr) {
        // path points into the reply message, so it is copied before the unref releases that
        // memory.
        unitPath = path;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (notLoaded) {
        return SystemdUnitState::inactive;
    }
    if (unitPath.empty()) {
        return SystemdUnitState::unknown;
    }
    const auto state = readStringProperty(bus, systemdName, unitPath.c_str(),
                                          "org.freedesktop.systemd1.Unit", "ActiveState");
    if (!state) {
        return SystemdUnitState::unknown;
    }
    // States in between count as inactive too: "activating" and "failed" both end up there.
    return *state == "active" || *state == "reloading" ? SystemdUnitState::active
                                                       : SystemdUnitState::inactive;
}

}  // namespace lumetra
