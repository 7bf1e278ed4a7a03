/*
 * Gathers a flat list of clips into one group per session identifier and labels each group by its
 * earliest clip. Rows are first bucketed and then sorted inside their bucket, since the start and
 * the label are read from the front row. Labels that several groups share are rewritten with
 * seconds before the groups are put newest first.
 */
#include "Recording/RecordingSessionGroup.h"

#include "Platform/Text/TextLocale.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace lumetra {

std::string RecordingSessionGroup::labelFor(WallClockTime startedAt, bool withSeconds) {
    return "Session \u00B7 " + TextLocale::user().shortDateTime(startedAt, withSeconds);
}

std::vector<RecordingSessionGroup> RecordingSessionGroup::groups(
    const std::vector<Recording>& recordings) {
    std::vector<RecordingSessionGroup> result;
    std::unordered_map<UUID, std::size_t> indexBySession;
    for (const auto& row : recordings) {
        if (!row.sessionID) {
            continue;
        }
        // An index is stored rather than a pointer, because push_back may move the groups as
        // result grows.
        auto [entry, isNew] = indexBySession.try_emplace(*row.sessionID, result.size());
        if (isNew) {
            result.push_back(RecordingSessionGroup{*row.sessionID, {}, {}, {}});
        }
        result[entry->second].recordings.push_back(row);
    }
    for (auto& group : result) {
        std::stable_sort(
            group.recordings.begin(), group.recordings.end(),
            [](const Recording& a, const Recording& b) { return a.startedAt < b.startedAt; });
        group.startedAt = group.recordings.front().startedAt;
        group.label = labelFor(group.startedAt);
    }
    // Sessions started in the same minute are told apart by their seconds.
    std::unordered_map<std::string, int> sameLabel;
    for (const auto& group : result) {
        ++sameLabel[group.label];
    }
    for (auto& group : result) {
        // The counts were taken before any label changed, so two groups that share a minute both
        // gain seconds.
        if (sameLabel[group.label] > 1) {
            group.label = labelFor(group.startedAt, true);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const RecordingSessionGroup& a, const RecordingSessionGroup& b) {
                         return a.startedAt > b.startedAt;
                     });
    return result;
}

}  // namespace lumetra
