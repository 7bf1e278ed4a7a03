#pragma once

#include "Platform/Text/ISO8601.h"
#include "Platform/Text/UUID.h"
#include "Recording/Recording.h"

#include <string>
#include <vector>

namespace lumetra {

// The finished clips of one recording session, as the recordings panel shows them.
struct RecordingSessionGroup {
    UUID id;
    // "Session · " and the session's start as the user's short date and time, with its seconds
    // when another session started in the same minute.
    std::string label;
    // The earliest start of its clips.
    WallClockTime startedAt{};
    // Earliest start first.
    std::vector<Recording> recordings;

    bool operator==(const RecordingSessionGroup&) const = default;

    // The groups of the rows that belong to a session, newest session first; rows with equal
    // starts keep their order.
    static std::vector<RecordingSessionGroup> groups(const std::vector<Recording>& recordings);
    static std::string labelFor(WallClockTime startedAt, bool withSeconds = false);
};

}  // namespace lumetra
