#pragma once

#include "Platform/Text/ISO8601.h"
#include "Recording/RecordingTarget.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One recording in progress, as the panels list it. Identified by its target's key.
struct ActiveRecordingStatus {
    RecordingTarget target;
    std::string displayLabel;
    WallClockTime startedAt{};

    std::string id() const { return target.key(); }
    bool operator==(const ActiveRecordingStatus&) const = default;

    // The order of every list of recordings in progress: the output first, then the cameras
    // by display label, in the user's collation and ignoring case.
    static bool comesBefore(const RecordingTarget& a, std::string_view aLabel,
                            const RecordingTarget& b, std::string_view bLabel);

    // Sorts items (anything with `target` and `displayLabel`) by comesBefore, stably.
    template <typename Item>
    static void sortLikeActiveList(std::vector<Item>& items);
};

}  // namespace lumetra

#include <algorithm>

template <typename Item>
void lumetra::ActiveRecordingStatus::sortLikeActiveList(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return comesBefore(a.target, a.displayLabel, b.target, b.displayLabel);
    });
}
