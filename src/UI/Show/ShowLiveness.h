#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace lumetra {

class StreamPublisherState;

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

    // A snapshot from the live objects: the output window's display (when it shows on one),
    // the receiver's connected cameras ("demo-source" not counted), the recordings being
    // written, and the stream's state when there is a stream output. Main thread.
    static ShowLiveness current(std::optional<std::string> outputOnDisplay,
                                const std::set<std::string, std::less<>>& connectedIdentities,
                                std::int64_t recordingsInFlight,
                                const StreamPublisherState* stream);

    // The informative texts of the two confirmations.
    std::string quitInformativeText() const;
    std::string closeOutputInformativeText() const;

    bool operator==(const ShowLiveness&) const = default;
};

}  // namespace lumetra
