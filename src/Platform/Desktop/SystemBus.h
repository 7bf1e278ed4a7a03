#pragma once

#include <optional>
#include <string>

struct sd_bus;

namespace lumetra {

// Connects to the system bus, or as a client to the bus at address (tests run a private one).
// Returns 0 or a negative errno; on success *bus holds the connection.
int openSystemBus(const std::optional<std::string>& address, sd_bus** bus);
// The same for the session bus.
int openSessionBus(const std::optional<std::string>& address, sd_bus** bus);

}  // namespace lumetra
