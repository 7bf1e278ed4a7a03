/*
 * Maps the persisted state to and from a flat JSON object, with the same five keys in both
 * directions.
 */
#include "Control/ControlPersistedState.h"

#include "Persistence/PersistedJSONCoding.h"

namespace lumetra {

void to_json(nlohmann::json& json, const ControlPersistedState& state) {
    json = nlohmann::json{{"styleIDs", state.styleIDs},
                          {"effectIDs", state.effectIDs},
                          {"visualizerIDs", state.visualizerIDs},
                          {"bpm", state.bpm},
                          {"version", state.version}};
}

// Fields are replaced one by one, so an exception midway leaves state partly overwritten. The
// version is read but not compared with anything here.
void from_json(const nlohmann::json& json, ControlPersistedState& state) {
    decodeMember(json, "styleIDs", state.styleIDs);
    decodeMember(json, "effectIDs", state.effectIDs);
    decodeMember(json, "visualizerIDs", state.visualizerIDs);
    state.bpm = strictMember<StrictNumber>(json, "bpm");
    state.version = strictMember<StrictInteger>(json, "version");
}

}  // namespace lumetra
