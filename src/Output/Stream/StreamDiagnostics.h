#pragma once

#include "Output/Stream/StreamPublisherState.h"
#include "Output/Stream/StreamStats.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// The live stream at one moment, for support: never the key, and of the address only the
// scheme and the host.
struct StreamDiagnostics {
    StreamPublisherState state;
    std::optional<std::string> scheme;  // "rtmps" or "rtmp"; none without a session
    std::optional<std::string> host;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;
    std::int64_t bitrateKbps = 0;
    std::int64_t frames = 0;
    std::int64_t droppedFrames = 0;
    StreamAudioSource audioSource = StreamAudioSource::silence;
    std::int64_t uptimeSeconds = 0;
    std::int64_t reconnects = 0;

    static const StreamDiagnostics& off();

    // "off"; "failed · <reason, addresses as (url)>"; otherwise
    // "live · host (rtmps) · 1920x1080@30 · 4500 kbps · 10 frames · 0 dropped · audio: silence ·
    // up 00:00:10 · reconnects 0".
    std::string summary() const;

    // The reason's words joined by one space, each word holding "://" replaced by "(url)".
    static std::string scrub(const std::string& reason);

    friend bool operator==(const StreamDiagnostics&, const StreamDiagnostics&) = default;
};

}  // namespace lumetra
