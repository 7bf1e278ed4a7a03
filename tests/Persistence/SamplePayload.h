/*
 * Gives the persistence tests a small payload with JSON conversions, found by nlohmann::json
 * through argument-dependent lookup because they share the payload's namespace.
 */
#pragma once

#include "Persistence/PersistedJSONCoding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::testing {

// A payload shaped like the stores' own: an inline schema version, a date and nested values.
struct SamplePayload {
    std::int64_t schemaVersion = 1;
    std::string name;
    WallClockTime savedAt{};
    std::vector<std::int64_t> values;

    // Compares every member, so a field added here but forgotten in the conversions can show up in
    // a round trip.
    bool operator==(const SamplePayload&) const = default;
};

inline void to_json(nlohmann::json& json, const SamplePayload& payload) {
    json = {{"schemaVersion", payload.schemaVersion},
            {"name", payload.name},
            {"savedAt", payload.savedAt},
            {"values", payload.values}};
}

inline void from_json(const nlohmann::json& json, SamplePayload& payload) {
    // The keys must match those written by to_json.
    decodeMember(json, "schemaVersion", payload.schemaVersion);
    decodeMember(json, "name", payload.name);
    decodeMember(json, "savedAt", payload.savedAt);
    decodeMember(json, "values", payload.values);
}

}  // namespace lumetra::testing
