/*
 * Saves a look's parameter values as one JSON entry and lays them back over the look later.
 * Loading first migrates an entry stored under an older id, then checks the shape of the whole
 * entry before it touches a parameter, so a malformed entry changes nothing. Reading and writing
 * both go through the closures of look.parameters(), which reach the look's own fields.
 */
#include "Styles/TunableDefaults.h"

#include "Platform/Runtime/Log.h"

#include <cmath>

namespace lumetra::TunableDefaults {

namespace {

// A dictionary from strings to doubles. JSON has no NaN or infinity: the store writes them as
// null, so a null reads back as a value that is not finite.
bool isDoubleDictionary(const nlohmann::json& value) {
    if (!value.is_object()) {
        return false;
    }
    for (const auto& item : value.items()) {
        // Null is accepted so that one value that was not finite does not condemn the whole entry;
        // apply() skips it and that parameter keeps its current value.
        if (!item.value().is_number() && !item.value().is_null()) {
            return false;
        }
    }
    return true;
}

// Reported at every build of the look; the entry stays until new defaults replace it.
void reportUnexpectedShape(const std::string& entryKey, PersistenceHealth& health,
                           const WallClock& now) {
    Log::storage.error(
        "[Persistence] {}: saved defaults have an unexpected shape; using built-in "
        "values",
        entryKey);
    health.record({
        .store = entryKey,
        .kind = PersistenceHealth::Issue::Kind::corrupt,
        .detail = "saved tunable defaults are not a [String: Double] dictionary; built-in values "
                  "used",
        .quarantinedAs = std::nullopt,
        .at = now(),
    });
}

}  // namespace

std::string key(std::string_view lookID) {
    return "tunable." + std::string(lookID);
}

void apply(Tunable& look, const std::optional<std::string>& legacyID, UserDefaults& defaults,
           PersistenceHealth& health, const WallClock& now) {
    const std::string entryKey = key(look.id());
    // Without the inequality test, a legacy id equal to the current one would have its own entry
    // removed below.
    if (legacyID && *legacyID != look.id()) {
        const std::string legacyKey = key(*legacyID);
        if (auto legacy = defaults.json(legacyKey)) {
            if (!defaults.contains(entryKey)) {
                defaults.setJSON(entryKey, *legacy);
            }
            // Removed even when the current key already had an entry: the newer entry wins and the
            // legacy one is not considered again.
            defaults.remove(legacyKey);
        }
    }

    const auto saved = defaults.json(entryKey);
    if (!saved) {
        return;
    }
    if (!isDoubleDictionary(*saved)) {
        reportUnexpectedShape(entryKey, health, now);
        return;
    }
    for (auto& parameter : look.parameters()) {
        auto entry = saved->find(parameter.id);
        // Parameters added since the save have no entry and keep their value; saved ids the look
        // no longer offers are never looked up.
        if (entry == saved->end() || !entry->is_number()) {
            continue;
        }
        const double value = entry->get<double>();
        if (std::isfinite(value)) {
            // The setter does not clamp, so it is done here: a saved 40 for a range of 2 to 24 is
            // set as 24.
            parameter.set(parameter.range.clamp(value));
        }
    }
}

void saveCurrent(Tunable& look, UserDefaults& defaults) {
    nlohmann::json values = nlohmann::json::object();
    for (const auto& parameter : look.parameters()) {
        // Stored as read, without clamping; the range is applied on loading.
        values[parameter.id] = parameter.get();
    }
    defaults.setJSON(key(look.id()), values);
}

void resetToBuiltIn(Tunable& look, UserDefaults& defaults) {
    defaults.remove(key(look.id()));
    for (auto& parameter : look.parameters()) {
        parameter.set(parameter.originalDefault);
    }
}

bool hasSavedDefaults(const Tunable& look, const UserDefaults& defaults) {
    return defaults.contains(key(look.id()));
}

}  // namespace lumetra::TunableDefaults
