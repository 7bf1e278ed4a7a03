/*
 * Turns one publisher state, with the stats and an optional host, into the chip's text, tint and
 * tooltip. Values shared by most states are set before the switch, and each case then overrides
 * what differs. Bitrate and failure wording come from StreamStatusLine, so chip and settings
 * section agree.
 */
#include "UI/Output/StreamChipModel.h"

#include "UI/Output/StreamStatusLine.h"

#include <fmt/format.h>

namespace lumetra {

StreamChipModel::StreamChipModel(const StreamPublisherState& state, const StreamStats& stats,
                                 const std::optional<std::string>& host) {
    using Kind = StreamPublisherState::Kind;
    // The leading space belongs to the optional part, so without a host the tooltip closes up to
    // "Connecting…" with no gap before the ellipsis.
    const std::string to = host ? " to " + *host : "";
    isHidden = false;
    text = "LIVE";
    switch (state.kind()) {
        // Off leaves the tooltip empty and is the one state that hides the chip again.
        case Kind::off:
            text = "STREAM";
            tint = Tint::grey;
            isHidden = true;
            break;
        case Kind::connecting:
            tint = Tint::amber;
            tooltip = "Connecting" + to + "…";
            break;
        case Kind::live:
            tint = Tint::red;
            tooltip = "Streaming live" + to + " · " + formatStreamUptime(stats.uptimeSeconds) +
                      " · " + StreamStatusLine::bitrateText(stats.bitrateKbps) +
                      " · audio: " + std::string(rawValue(stats.audioSource));
            break;
        case Kind::reconnecting:
            tint = Tint::amber;
            tooltip =
                fmt::format("Connection lost, reconnecting{} (attempt {})…", to, state.attempt());
            break;
        case Kind::failed:
            text = "STREAM";
            tint = Tint::grey;
            tooltip = "Stream failed: " + StreamStatusLine::reasonText(state.reason()) +
                      ". Open Settings → STREAM to try again.";
            break;
    }
}

}  // namespace lumetra
