/*
 * Names the streaming services and builds their ingest addresses from hosts fixed at compile time.
 * A host defined by the build wins over the default given here.
 */
#include "Output/Stream/StreamService.h"

#ifndef LUMETRA_STREAM_INGEST_YOUTUBE
#define LUMETRA_STREAM_INGEST_YOUTUBE "a.rtmps.youtube.com"
#endif
#ifndef LUMETRA_STREAM_INGEST_TWITCH
#define LUMETRA_STREAM_INGEST_TWITCH "ingest.global-contribute.live-video.net"
#endif

namespace lumetra {

std::string_view rawValue(StreamService service) {
    switch (service) {
        case StreamService::youtube:
            return "youtube";
        case StreamService::twitch:
            return "twitch";
        case StreamService::custom:
            return "custom";
    }
    return "custom";
}

std::optional<StreamService> streamServiceFromRaw(std::string_view raw) {
    for (const auto service : allStreamServices) {
        if (rawValue(service) == raw) {
            return service;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ingestAddress(StreamService service) {
    switch (service) {
        case StreamService::youtube:
            // Adjacent literals are joined by the compiler, so the macro must expand to a quoted
            // host without scheme, port or path; those are added around it.
            return std::string("rtmps://" LUMETRA_STREAM_INGEST_YOUTUBE ":443/live2");
        case StreamService::twitch:
            // Twitch takes RTMPS on 443: the key never crosses the network in the clear.
            return std::string("rtmps://" LUMETRA_STREAM_INGEST_TWITCH ":443/app");
        // No address is fixed for a custom server, so callers must handle the empty result.
        case StreamService::custom:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace lumetra
