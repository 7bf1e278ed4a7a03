/*
 * Turns the audio source into its text and back, and lays a count of seconds out as a clock time.
 */
#include "Output/Stream/StreamStats.h"

#include <fmt/format.h>

#include <algorithm>

namespace lumetra {

std::string_view rawValue(StreamAudioSource source) {
    return source == StreamAudioSource::program ? "program" : "silence";
}

std::optional<StreamAudioSource> streamAudioSourceFromRaw(std::string_view raw) {
    if (raw == "program") {
        return StreamAudioSource::program;
    }
    if (raw == "silence") {
        return StreamAudioSource::silence;
    }
    return std::nullopt;
}

std::string formatStreamUptime(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(seconds, 0);
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: 01:02:05.
    return fmt::format("{:02d}:{:02d}:{:02d}", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace lumetra
