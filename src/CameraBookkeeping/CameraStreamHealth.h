#pragma once

#include "CameraBookkeeping/TrackStatistics.h"
#include "Concurrency/LatestFrameMailbox.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// One camera's receive health, computed from two successive statistics samples.
struct CameraStreamHealth {
    enum class Quality { unknown, good, warn, bad };

    std::string identity;
    std::optional<std::string> trackID;
    std::chrono::system_clock::time_point updatedAt;
    std::optional<double> bitrateKbps;
    std::optional<double> packetLossPercent;
    std::optional<double> jitterMs;
    std::optional<double> roundTripMs;
    std::optional<double> decodedFPS;
    std::optional<double> appInputFPS;
    std::optional<double> appDeliveredFPS;
    std::optional<double> coalescedFPS;
    std::optional<std::int64_t> frameWidth;
    std::optional<std::int64_t> frameHeight;
    std::optional<std::int64_t> framesDroppedDelta;
    std::optional<std::uint64_t> framesDroppedTotal;
    std::optional<std::uint64_t> freezeCount;
    std::optional<std::string> decoderImplementation;
    std::optional<bool> powerEfficientDecoder;

    bool operator==(const CameraStreamHealth&) const = default;

    Quality quality() const;
    std::string resolutionText() const;
    std::string bitrateText() const;
};

// The case name: "unknown", "good", "warn", "bad".
std::string_view text(CameraStreamHealth::Quality quality);

// One statistics sample of one inbound video stream; counters are cumulative, timestamp in s.
struct CameraStreamHealthNetworkSample {
    std::optional<std::string> trackID;
    double timestamp = 0;
    std::optional<std::uint64_t> bytesReceived;
    std::optional<std::uint64_t> packetsReceived;
    std::optional<std::int64_t> packetsLost;
    std::optional<double> jitterSeconds;
    std::optional<double> roundTripSeconds;
    std::optional<double> decodedFPS;
    std::optional<std::uint32_t> frameWidth;
    std::optional<std::uint32_t> frameHeight;
    std::optional<std::uint32_t> framesDropped;
    std::optional<std::uint32_t> freezeCount;
    std::optional<std::string> decoderImplementation;
    std::optional<bool> powerEfficientDecoder;

    bool operator==(const CameraStreamHealthNetworkSample&) const = default;
};

// No sample when the statistics hold no inbound entry.
std::optional<CameraStreamHealthNetworkSample> lumetraVideoHealthSample(
    const TrackStatistics& statistics);

// Per camera, owned by the receiver on the main thread; turns successive samples into rates.
struct CameraStreamHealthAccumulator {
    std::optional<CameraStreamHealthNetworkSample> lastNetworkSample;
    std::optional<LatestFrameMailboxMetrics> lastFrameSinkMetrics;

    CameraStreamHealth makeHealth(const std::string& identity,
                                  const CameraStreamHealthNetworkSample& network,
                                  std::optional<LatestFrameMailboxMetrics> frameSinkMetrics,
                                  std::chrono::system_clock::time_point updatedAt);
};

// Forwards a track's statistics reports; onStats runs at once on the reporting thread.
class CameraStreamHealthTrackObserver {
public:
    using OnStats = std::function<void(const std::string& identity, const TrackStatistics&)>;

    CameraStreamHealthTrackObserver(std::string identity, OnStats onStats)
        : identity_(std::move(identity)), onStats_(std::move(onStats)) {}

    // Any thread. The simulcast statistics are ignored.
    void didUpdateStatistics(const TrackStatistics& statistics) const {
        if (onStats_) {
            onStats_(identity_, statistics);
        }
    }

    const std::string& identity() const { return identity_; }

private:
    const std::string identity_;
    const OnStats onStats_;
};

}  // namespace lumetra
