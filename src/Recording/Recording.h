#pragma once

#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"
#include "Recording/RecordingTarget.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// One finished recording file as the recordings index lists it. A plain value: rows are made
// whole (when a writer finishes its file, or by the recovery of unlisted files) and replaced
// whole, never edited.
struct Recording {
    UUID id;
    // The file's name inside the recordings folder; only ever joined to the folder through
    // RecordingStore::fileURL, which refuses anything but one plain path component.
    std::string fileName;
    RecordingTarget target;
    std::string displayLabel;
    // Wall clock; the index keeps whole seconds.
    WallClockTime startedAt{};
    double durationSeconds = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // 0 when the size could not be read.
    std::int64_t sizeBytes = 0;
    // Absent for a recording made on its own.
    std::optional<UUID> sessionID;
    bool hasAudio = false;
    // Seconds from the session's timeline origin to the clip's first frame.
    std::optional<double> sessionOffsetSeconds;
    // Set on the kept playable beginning of a file whose writer failed.
    std::optional<bool> truncated;

    bool operator==(const Recording&) const = default;
};

// One row of "index.json": every field under its own name; sessionID, sessionOffsetSeconds and
// truncated only when present, never as null. Reading requires the nine fields that are always
// written, with values of their own type, reads a missing or null hasAudio as false and
// ignores keys it does not know.
void to_json(nlohmann::json& json, const Recording& recording);
void from_json(const nlohmann::json& json, Recording& recording);

}  // namespace lumetra
