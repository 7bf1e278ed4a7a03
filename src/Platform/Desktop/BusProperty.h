#pragma once

#include <optional>
#include <string>

struct sd_bus;

namespace lumetra {

// A string property of a service's object ("org.freedesktop.DBus.Properties.Get"); none when
// the service, the object or the property is absent or answers another type. Blocking, with the
// bus's method-call deadline.
std::optional<std::string> readStringProperty(sd_bus* bus, const char* service, const char* path,
                                              const char* interface, const char* property);

// Whether a name has an owner now, without starting its service. Blocking.
bool busNameHasOwner(sd_bus* bus, const char* name);

}  // namespace lumetra
