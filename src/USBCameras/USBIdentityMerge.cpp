/*
 * Matches a camera that comes online against rows that went offline shortly before with the same
 * ID tail. noteOffline stamps a row, which starts its window; identityToForget later runs decide
 * over the rows, records the live identity and drops the one it replaces.
 */
#include "USBCameras/USBIdentityMerge.h"

namespace lumetra {

USBIdentityMerge::Decision USBIdentityMerge::decide(const std::map<std::string, OldRow>& old,
                                                    const std::string& identity,
                                                    const std::string& uniqueIDTail, double now) {
    std::optional<std::string> candidate;
    int count = 0;
    for (const auto& [oldIdentity, row] : old) {
        if (oldIdentity == identity || row.isOnline || row.uniqueIDTail != uniqueIDTail) {
            continue;
        }
        // A lastSeen after now (negative difference) is inside the window.
        if (now - row.lastSeen <= window) {
            // With the 60 second window, a row last seen at 100 matches at 160 but not at 161.
            candidate = oldIdentity;
            ++count;
        }
    }
    return Decision{count == 1 ? candidate : std::nullopt};
}

void USBIdentityMergeTracker::noteOffline(const std::string& identity, double now) {
    auto it = rows.find(identity);
    // An identity without a row is ignored, not added.
    if (it != rows.end()) {
        it->second.lastSeen = now;
        it->second.isOnline = false;
    }
}

std::optional<std::string> USBIdentityMergeTracker::identityToForget(
    const std::string& whenLive, const std::string& uniqueIDTail, double now) {
    auto decision = USBIdentityMerge::decide(rows, whenLive, uniqueIDTail, now);
    rows[whenLive] = USBIdentityMerge::OldRow{uniqueIDTail, now, true};
    if (decision.forget) {
        // Erasing the old row keeps it from matching again for the next camera with this tail.
        rows.erase(*decision.forget);
    }
    return decision.forget;
}

std::string uniqueIDTail(const std::string& uniqueID) {
    return uniqueID.size() <= 8 ? uniqueID : uniqueID.substr(uniqueID.size() - 8);
}

}  // namespace lumetra
