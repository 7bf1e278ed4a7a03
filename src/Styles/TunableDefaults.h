#pragma once

#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Files/UserDefaults.h"
#include "Styles/Tunable.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The operator's saved default parameter values of a look: one user-defaults entry per look,
// "tunable." + its id, a dictionary from parameter id to value. Main thread.
namespace TunableDefaults {

std::string key(std::string_view lookID);

// Moves a legacy entry ("tunable." + legacyID) to the look's key unless one is already there,
// then lays the saved values, clamped to their ranges, over the look's parameters. An entry of
// any other shape is reported to the log and PersistenceHealth and left in place.
void apply(Tunable& look, const std::optional<std::string>& legacyID, UserDefaults& defaults,
           PersistenceHealth& health = PersistenceHealth::shared(),
           const WallClock& now = systemWallClock());

// Stores every parameter's current value, replacing what was there.
void saveCurrent(Tunable& look, UserDefaults& defaults);

// Forgets the saved entry and sets every parameter to its built-in default.
void resetToBuiltIn(Tunable& look, UserDefaults& defaults);

// Whether any entry exists under the look's key, whatever its shape.
bool hasSavedDefaults(const Tunable& look, const UserDefaults& defaults);

}  // namespace TunableDefaults

}  // namespace lumetra
