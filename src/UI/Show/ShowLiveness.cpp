/*
 * Takes a snapshot of what is live in the show and words it for the confirmation texts. current
 * copies plain values, so a snapshot doesn't follow later changes, and both texts embed the list
 * that summary builds.
 */
#include "UI/Show/ShowLiveness.h"

#include "Output/Stream/StreamPublisherState.h"

#include <fmt/format.h>

#include <vector>

namespace lumetra {

ShowLiveness ShowLiveness::current(std::optional<std::string> outputOnDisplay,
                                   const std::set<std::string, std::less<>>& connectedIdentities,
                                   std::int64_t recordingsInFlight,
                                   const StreamPublisherState* stream) {
    ShowLiveness liveness;
    liveness.outputOnDisplay = std::move(outputOnDisplay);
    // A set's count is 0 or 1, and 1 only if the set holds the name, so the unsigned subtraction
    // can't wrap: two identities with "demo-source" among them give 2 - 1 = 1.
    liveness.camerasReceiving = static_cast<std::int64_t>(connectedIdentities.size() -
                                                          connectedIdentities.count("demo-source"));
    liveness.recordingsInFlight = recordingsInFlight;
    liveness.streamLive = stream != nullptr && stream->isOn();
    return liveness;
}

std::string ShowLiveness::quitInformativeText() const {
    // Reads properly only when isLive holds, since summary is empty with nothing live.
    return "Quitting will stop: " + summary() + ".";
}

std::string ShowLiveness::closeOutputInformativeText() const {
    return "The stage display will go dark. Live now: " + summary() + ".";
}

std::string ShowLiveness::summary() const {
    std::vector<std::string> items;
    if (camerasReceiving > 0) {
        items.push_back(fmt::format("{} camera{} receiving", camerasReceiving,
                                    camerasReceiving == 1 ? "" : "s"));
    }
    if (outputOnDisplay) {
        // An empty name still means the output is on a display; only an absent value leaves the
        // item out.
        items.push_back(outputOnDisplay->empty() ? "output on a display"
                                                 : "output on " + *outputOnDisplay);
    }
    if (recordingsInFlight > 0) {
        items.push_back(fmt::format("{} recording{} in progress", recordingsInFlight,
                                    recordingsInFlight == 1 ? "" : "s"));
    }
    if (streamLive) {
        items.push_back("streaming live");
    }
    return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace lumetra
