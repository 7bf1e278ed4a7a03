#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

// Which cameras that mattered (shown on the program, or recorded when they left) have left
// and not come back, as rows for the operator's chips. Times are monotonic seconds.
class CameraDepartureTracker {
public:
    struct Departure {
        std::string identity;
        std::string label;
        std::string name;
        std::int64_t minutesAgo = 0;

        const std::string& id() const { return identity; }
        bool operator==(const Departure&) const = default;
    };

    static constexpr double visibleAfter = 30;

    explicit CameraDepartureTracker(std::function<bool(const std::string&)> isRecorded);

    void markShown(const std::string& identity);
    void noteDeparture(const std::string& identity, const std::string& name, double at);
    void clearDeparture(const std::string& identity);
    // Departures at least 30 s old, oldest first (equal times by identity).
    std::vector<Departure> departures(double now) const;

    bool hasPending() const { return !pending_.empty(); }
    const std::set<std::string>& shown() const { return shown_; }

    // The trailing run of numeric characters of a name, or the whole name.
    static std::string label(const std::string& name);

private:
    struct Pending {
        std::string name;
        double leftAt = 0;
    };

    std::set<std::string> shown_;
    std::map<std::string, Pending> pending_;
    std::function<bool(const std::string&)> isRecorded_;
};

}  // namespace lumetra
