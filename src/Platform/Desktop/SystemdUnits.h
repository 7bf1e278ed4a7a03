#pragma once

struct sd_bus;

namespace lumetra {

enum class SystemdUnitState { active, inactive, unknown };

// A unit's state as systemd (org.freedesktop.systemd1) gives it: its ActiveState "active" or
// "reloading" is active, any other state inactive, and so is a unit systemd has not loaded;
// without systemd on the bus (or no bus), unknown. Blocking, with the bus's method-call deadline.
SystemdUnitState systemdUnitState(sd_bus* bus, const char* unit);

}  // namespace lumetra
