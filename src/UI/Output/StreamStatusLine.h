#pragma once

#include "Output/Stream/StreamPublisherState.h"
#include "Output/Stream/StreamStats.h"

#include <cstdint>
#include <string>

namespace lumetra {

// The stream's one-line status for the settings section: "Off", "Connecting…",
// "Live · 00:01:02 · 4.5 Mbps", "Reconnecting (2)…", "Failed: wrong stream key". Pure.
namespace StreamStatusLine {

std::string text(const StreamPublisherState& state, const StreamStats& stats);

// Shared with the chip: the bitrate as "4.5 Mbps" (negative as 0), and the failure reason
// with the server's refusal of the publish name read as "wrong stream key".
std::string bitrateText(std::int64_t kbps);
std::string reasonText(const std::string& reason);

}  // namespace StreamStatusLine

}  // namespace lumetra
