#pragma once

#include <map>
#include <optional>
#include <string>

namespace lumetra {

// Recognises a USB camera that came back on another port (a new identity, the same vendor and
// product) and names its old identity to forget. Times are monotonic seconds, so a step of the
// wall clock cannot widen or close the window.
namespace USBIdentityMerge {

inline constexpr double window = 60;

struct OldRow {
    std::string uniqueIDTail;
    double lastSeen = 0;
    bool isOnline = false;
    bool operator==(const OldRow&) const = default;
};

// The one old identity to forget, or none (no candidate, or more than one).
struct Decision {
    std::optional<std::string> forget;
};

Decision decide(const std::map<std::string, OldRow>& old, const std::string& identity,
                const std::string& uniqueIDTail, double now);

}  // namespace USBIdentityMerge

// The rows of the USB identities seen online since launch. Main thread (a plain value).
struct USBIdentityMergeTracker {
    std::map<std::string, USBIdentityMerge::OldRow> rows;

    void noteOffline(const std::string& identity, double now);
    std::optional<std::string> identityToForget(const std::string& whenLive,
                                                const std::string& uniqueIDTail, double now);
};

// The last eight characters of a unique ID (all of a shorter one): vendor and product.
std::string uniqueIDTail(const std::string& uniqueID);

}  // namespace lumetra
