#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// What of the show is live at one moment: what a quit would stop.
struct ShowLiveness {
    // The display that shows the output window, when it shows on one.
    std::optional<std::string> outputOnDisplay;
    std::int64_t camerasReceiving = 0;
    std::int64_t recordingsInFlight = 0;
    bool streamLive = false;

    bool isLive() const {
        return outputOnDisplay.has_value() || camerasReceiving > 0 || recordingsInFlight > 0 ||
               streamLive;
    }
    // The live items joined by ", ": "2 cameras receiving, output on DELL U2720Q,
    // 1 recording in progress, streaming live".
    std::string summary() const;

    bool operator==(const ShowLiveness&) const = default;
};

}  // namespace lumetra
