#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// One track's media statistics as the room client reports them: inbound-rtp and candidate-pair
// entries, every field optional, named after the W3C statistics identifiers. The timestamp is in
// microseconds.
struct TrackStatistics {
    struct InboundRTP {
        std::string id;
        double timestamp = 0;
        std::optional<std::uint64_t> bytesReceived;
        std::optional<std::uint64_t> packetsReceived;
        std::optional<std::int64_t> packetsLost;
        std::optional<double> jitter;
        std::optional<double> framesPerSecond;
        std::optional<std::uint32_t> frameWidth;
        std::optional<std::uint32_t> frameHeight;
        std::optional<std::uint32_t> framesDecoded;
        std::optional<std::uint32_t> framesDropped;
        std::optional<std::uint32_t> freezeCount;
        std::optional<std::string> decoderImplementation;
        std::optional<bool> powerEfficientDecoder;
    };
    struct CandidatePair {
        std::optional<bool> nominated;
        std::optional<std::string> state;
        std::optional<double> currentRoundTripTime;
    };

    std::vector<InboundRTP> inboundRtpStream;
    std::vector<CandidatePair> candidatePair;
};

}  // namespace lumetra
