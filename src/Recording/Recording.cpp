/*
 * Maps a Recording to a JSON object and back, field by field under matching keys. Writing leaves
 * absent optionals out; reading checks identifiers and numbers through the strict helpers and
 * builds a separate row, which replaces the caller's value in one move at the end.
 */
#include "Recording/Recording.h"

#include "Persistence/PersistedJSONCoding.h"

namespace lumetra {

void to_json(nlohmann::json& json, const Recording& recording) {
    json = nlohmann::json::object();
    json["id"] = recording.id.string();
    json["fileName"] = recording.fileName;
    // The target and the start time go through the JSON conversions of their own types, so a
    // change there changes the stored rows too.
    json["target"] = recording.target;
    json["displayLabel"] = recording.displayLabel;
    json["startedAt"] = recording.startedAt;
    json["durationSeconds"] = recording.durationSeconds;
    json["width"] = recording.width;
    json["height"] = recording.height;
    json["sizeBytes"] = recording.sizeBytes;
    if (recording.sessionID) {
        json["sessionID"] = recording.sessionID->string();
    }
    json["hasAudio"] = recording.hasAudio;
    if (recording.sessionOffsetSeconds) {
        json["sessionOffsetSeconds"] = *recording.sessionOffsetSeconds;
    }
    if (recording.truncated) {
        json["truncated"] = *recording.truncated;
    }
}

void from_json(const nlohmann::json& json, Recording& recording) {
    // Filled in a local first: an exception thrown part way through leaves the caller's recording
    // as it was.
    Recording row;
    row.id = strictMember<StrictUUID>(json, "id");
    decodeMember(json, "fileName", row.fileName);
    decodeMember(json, "target", row.target);
    decodeMember(json, "displayLabel", row.displayLabel);
    decodeMember(json, "startedAt", row.startedAt);
    row.durationSeconds = strictMember<StrictNumber>(json, "durationSeconds");
    row.width = strictMember<StrictInteger>(json, "width");
    row.height = strictMember<StrictInteger>(json, "height");
    row.sizeBytes = strictMember<StrictInteger>(json, "sizeBytes");
    row.sessionID = optionalStrictMember<StrictUUID>(json, "sessionID");
    std::optional<bool> hasAudio;
    decodeOptionalMember(json, "hasAudio", hasAudio);
    row.hasAudio = hasAudio.value_or(false);
    row.sessionOffsetSeconds = optionalStrictMember<StrictNumber>(json, "sessionOffsetSeconds");
    decodeOptionalMember(json, "truncated", row.truncated);
    recording = std::move(row);
}

}  // namespace lumetra
