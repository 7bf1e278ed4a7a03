/*
 * Remembers when cameras left and turns those gone long enough into rows. A departure counts only
 * if the camera was marked as shown before, or if the callback says it is recorded at that moment.
 * Clearing a departure keeps the shown mark, so the next departure of that camera is noted again.
 */
#include "CameraBookkeeping/CameraDepartureTracker.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumetra {

CameraDepartureTracker::CameraDepartureTracker(std::function<bool(const std::string&)> isRecorded)
    : isRecorded_(std::move(isRecorded)) {}

void CameraDepartureTracker::markShown(const std::string& identity) {
    shown_.insert(identity);
}

void CameraDepartureTracker::noteDeparture(const std::string& identity, const std::string& name,
                                           double at) {
    // An empty callback counts as "not recorded"; calling it would throw.
    if (shown_.contains(identity) || (isRecorded_ && isRecorded_(identity))) {
        // A second departure without a clear replaces the name and time, so the wait starts over.
        pending_[identity] = Pending{name, at};
    }
}

void CameraDepartureTracker::clearDeparture(const std::string& identity) {
    pending_.erase(identity);
}

std::vector<CameraDepartureTracker::Departure> CameraDepartureTracker::departures(
    double now) const {
    std::vector<std::pair<std::string, Pending>> due;
    for (const auto& [identity, pending] : pending_) {
        if (now - pending.leftAt >= visibleAfter) {
            due.emplace_back(identity, pending);
        }
    }
    // The map is in identity order already, so a stable sort by time settles ties by identity.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.second.leftAt < b.second.leftAt;
    });
    std::vector<Departure> rows;
    rows.reserve(due.size());
    for (const auto& [identity, pending] : due) {
        const double age = now - pending.leftAt;
        // Whole minutes, cut off: 59 s gives 0 and 119 s gives 1.
        rows.push_back(Departure{identity, label(pending.name), pending.name,
                                 static_cast<std::int64_t>(std::trunc(age / 60))});
    }
    return rows;
}

std::string CameraDepartureTracker::label(const std::string& name) {
    const auto points = UnicodeText::codePoints(name);
    std::size_t start = points.size();
    // Walks back by code point, so a multi-byte digit is not split: "Cam 12" gives "12".
    while (start > 0 && UnicodeText::hasNumericValue(points[start - 1])) {
        --start;
    }
    if (start == points.size()) {
        return name;
    }
    return UnicodeText::utf8(std::u32string_view(points).substr(start));
}

}  // namespace lumetra
