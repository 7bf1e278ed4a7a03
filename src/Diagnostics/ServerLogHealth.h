#pragma once

#include <optional>
#include <string_view>

namespace lumetra {

// Scans the tail of the media server's log for known trouble signs. Stateless; any thread.
struct ServerLogHealth {
    struct HighCPULoad {
        int count = 0;
        std::optional<double> lastLoad;
        bool operator==(const HighCPULoad&) const = default;
    };

    static HighCPULoad analyzeHighCPULoad(std::string_view text, int tailLineCount);
    static int analyzeCandidateMismatch(std::string_view text, int tailLineCount);
    static std::optional<double> parseLoad(std::string_view line);
};

}  // namespace lumetra
