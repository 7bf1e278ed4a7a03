/*
 * Builds the one-line text for what is live, adding one phrase per live item in a fixed order and
 * joining them with commas. The conditions match those of isLive(), so the text is empty exactly
 * when isLive() is false.
 */
#include "ShowLiveness.h"

#include <fmt/format.h>

#include <vector>

namespace lumetra {

std::string ShowLiveness::summary() const {
    std::vector<std::string> items;
    if (camerasReceiving > 0) {
        items.push_back(fmt::format("{} camera{} receiving", camerasReceiving,
                                    camerasReceiving == 1 ? "" : "s"));
    }
    if (outputOnDisplay) {
        // An empty display name still means that the output is on a display, so it gets a phrase
        // without a name.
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
