#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lumetra {

// What the last update cycle found and decided, for the diagnostics report.
struct UpdateActivity {
    using Date = std::chrono::system_clock::time_point;

    // When the last update cycle finished.
    std::optional<Date> lastCheckDate;
    // "Update 1.4.0 found", "No update (LumetraUpdates 1)", "Error (…)", "Finished"…
    std::optional<std::string> lastResult;
    // The operator's last choice as the log words it: "install for 1.4.0".
    std::optional<std::string> lastDecision;

    bool operator==(const UpdateActivity&) const = default;
};

}  // namespace lumetra
