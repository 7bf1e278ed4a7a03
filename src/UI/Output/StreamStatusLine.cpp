/*
 * Formats the stream's state and stats as short English text. The bitrate and reason helpers stand
 * apart from text() so that other views can word these values the same way.
 */
#include "UI/Output/StreamStatusLine.h"

#include <fmt/format.h>

#include <algorithm>

namespace lumetra::StreamStatusLine {

std::string bitrateText(std::int64_t kbps) {
    // Rates are decimal: 4500 kbps gives "4.5 Mbps", and 40 kbps rounds to "0.0 Mbps".
    return fmt::format("{:.1f} Mbps", double(std::max<std::int64_t>(kbps, 0)) / 1000.0);
}

std::string reasonText(const std::string& reason) {
    // Matches the code anywhere in the reason, so surrounding text does not matter; other reasons
    // pass through unchanged.
    return reason.find("NetStream.Publish.BadName") != std::string::npos ? "wrong stream key"
                                                                         : reason;
}

std::string text(const StreamPublisherState& state, const StreamStats& stats) {
    using Kind = StreamPublisherState::Kind;
    switch (state.kind()) {
        case Kind::off:
            return "Off";
        case Kind::connecting:
            return "Connecting…";
        case Kind::live:
            return "Live · " + formatStreamUptime(stats.uptimeSeconds) + " · " +
                   bitrateText(stats.bitrateKbps);
        case Kind::reconnecting:
            return fmt::format("Reconnecting ({})…", state.attempt());
        case Kind::failed:
            return "Failed: " + reasonText(state.reason());
    }
    return "Off";
}

}  // namespace lumetra::StreamStatusLine
