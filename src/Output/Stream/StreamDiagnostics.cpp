/*
 * Builds a one-line status text from a stream's state and counters. The off and failed states
 * return early without figures; the others gather their parts in order and join them with a middle
 * dot. Only the failure reason passes through scrub().
 */
#include "Output/Stream/StreamDiagnostics.h"

#include <fmt/format.h>

#include <vector>

namespace lumetra {

const StreamDiagnostics& StreamDiagnostics::off() {
    static const StreamDiagnostics value;
    return value;
}

std::string StreamDiagnostics::scrub(const std::string& reason) {
    std::string out;
    std::size_t start = 0;
    while (start <= reason.size()) {
        std::size_t end = reason.find(' ', start);
        if (end == std::string::npos) {
            end = reason.size();
        }
        if (end > start) {
            const std::string word = reason.substr(start, end - start);
            if (!out.empty()) {
                out += ' ';
            }
            out += word.find("://") != std::string::npos ? "(url)" : word;
        }
        // After the last word this moves start to size() + 1, which ends the loop; an empty reason
        // takes one pass and gives an empty string.
        start = end + 1;
    }
    return out;
}

std::string StreamDiagnostics::summary() const {
    using Kind = StreamPublisherState::Kind;
    switch (state.kind()) {
        case Kind::off:
            return "off";
        case Kind::failed:
            return "failed · " + scrub(state.reason());
        case Kind::connecting:
        case Kind::live:
        case Kind::reconnecting:
            break;
    }
    std::vector<std::string> parts;
    if (state.kind() == Kind::live) {
        parts.emplace_back("live");
    } else if (state.kind() == Kind::connecting) {
        parts.emplace_back("connecting");
    } else {
        parts.push_back(fmt::format("reconnecting ({})", state.attempt()));
    }
    // Both must be set, or this part is left out.
    if (host && scheme) {
        parts.push_back(fmt::format("{} ({})", *host, *scheme));
    }
    parts.push_back(fmt::format("{}x{}@{}", width, height, fps));
    parts.push_back(fmt::format("{} kbps", bitrateKbps));
    parts.push_back(fmt::format("{} frames", frames));
    parts.push_back(fmt::format("{} dropped", droppedFrames));
    parts.push_back(fmt::format("audio: {}", rawValue(audioSource)));
    parts.push_back("up " + formatStreamUptime(uptimeSeconds));
    parts.push_back(fmt::format("reconnects {}", reconnects));
    return fmt::format("{}", fmt::join(parts, " · "));
}

}  // namespace lumetra
