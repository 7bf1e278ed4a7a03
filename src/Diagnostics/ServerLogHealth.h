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

    // What the media server (Janus) writes when something goes wrong, line by line.
    struct Trouble {
        // "ICE failed for component ..." at error level (not the "give it some time" warnings).
        int iceFailures = 0;
        // A peer connection hung up because of a DTLS alert or a DTLS-SRTP stack error.
        int dtlsAlerts = 0;
        // Error- and fatal-level lines of a plugin ("[ERR] [plugins/...").
        int pluginErrors = 0;
        // "Timeout expired for session ...": a client stopped keeping its session alive.
        int sessionTimeouts = 0;
        int total() const { return iceFailures + dtlsAlerts + pluginErrors + sessionTimeouts; }
        bool operator==(const Trouble&) const = default;
    };

    static Trouble analyzeTrouble(std::string_view text, int tailLineCount);
    static HighCPULoad analyzeHighCPULoad(std::string_view text, int tailLineCount);
    static int analyzeCandidateMismatch(std::string_view text, int tailLineCount);
    static std::optional<double> parseLoad(std::string_view line);
};

}  // namespace lumetra
