#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// Which sound a stream carries.
enum class StreamAudioSource { program, silence };

// "program", "silence".
std::string_view rawValue(StreamAudioSource source);
// Exactly those two texts.
std::optional<StreamAudioSource> streamAudioSourceFromRaw(std::string_view raw);

// "HH:MM:SS", negative as 0, hours not wrapped (100:00:00 after 100 hours).
std::string formatStreamUptime(std::int64_t seconds);

// The counters of the current stream, refreshed once a second. The zero value is the default.
struct StreamStats {
    std::int64_t frames = 0;         // handed to the publisher
    std::int64_t droppedFrames = 0;  // lost before the publisher, plus the publisher's drops
    std::int64_t bitrateKbps = 0;    // over the last refresh interval
    std::int64_t uptimeSeconds = 0;  // since live began; 0 in any other state
    std::int64_t reconnects = 0;
    StreamAudioSource audioSource = StreamAudioSource::silence;

    friend bool operator==(const StreamStats&, const StreamStats&) = default;
};

}  // namespace lumetra
