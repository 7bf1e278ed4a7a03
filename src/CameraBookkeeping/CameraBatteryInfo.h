#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// A camera's last battery report as the receiver keeps it.
struct CameraBatteryInfo {
    std::int64_t level = 0;  // percent
    bool charging = false;
    std::optional<std::int64_t> thermalStatus;  // 0 normal … 6 shutdown
    std::optional<std::string> thermalLabel;    // the phone's own word
    std::chrono::system_clock::time_point updatedAt;

    bool operator==(const CameraBatteryInfo&) const = default;

    // None without a status, even with a label; the label when it is not empty, else the
    // status's word.
    std::optional<std::string> thermalDescription() const {
        if (!thermalStatus) {
            return std::nullopt;
        }
        if (thermalLabel && !thermalLabel->empty()) {
            return thermalLabel;
        }
        static constexpr const char* words[] = {"normal",   "light",     "moderate", "severe",
                                                "critical", "emergency", "shutdown"};
        if (*thermalStatus >= 0 && *thermalStatus <= 6) {
            return words[*thermalStatus];
        }
        return "unknown";
    }
};

}  // namespace lumetra
