#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra {

// The last known good live stack, as kept between launches. All five keys are required and
// strictly typed when read.
struct ControlPersistedState {
    // In library order.
    std::vector<std::string> styleIDs;
    std::vector<std::string> effectIDs;
    // In library order, then the media visualizers enabled but not loaded yet, ascending.
    std::vector<std::string> visualizerIDs;
    double bpm = 120;
    // The schema version, inline.
    std::int64_t version = 1;

    bool operator==(const ControlPersistedState&) const = default;
};

void to_json(nlohmann::json& json, const ControlPersistedState& state);
void from_json(const nlohmann::json& json, ControlPersistedState& state);

}  // namespace lumetra
