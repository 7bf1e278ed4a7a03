/*
 * Turns receive statistics into a health reading and a quality grade. The statistics are first
 * reduced to one flat sample; the accumulator then compares that sample with the one before to
 * turn running totals into rates. The first sample has nothing to compare with, so its rates stay
 * empty. An accumulator should see the samples of one stream in time order, because each call
 * becomes the baseline of the next.
 */
#include "CameraBookkeeping/CameraStreamHealth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra {

namespace {

// One of these fields is enough, so a video entry that does not have them all yet is still
// recognised.
bool isVideoEntry(const TrackStatistics::InboundRTP& entry) {
    return entry.frameWidth || entry.frameHeight || entry.framesDecoded;
}

std::optional<double> roundTripSeconds(const std::vector<TrackStatistics::CandidatePair>& pairs) {
    for (const auto& pair : pairs) {
        // The first pass wants a pair that is nominated or has succeeded, and skips it if it
        // carries no time. The second pass settles for the first pair with a time.
        bool selected = pair.nominated.value_or(false) || pair.state == "succeeded";
        if (selected && pair.currentRoundTripTime) {
            return pair.currentRoundTripTime;
        }
    }
    for (const auto& pair : pairs) {
        if (pair.currentRoundTripTime) {
            return pair.currentRoundTripTime;
        }
    }
    return std::nullopt;
}

// A missing value stays missing, so something unmeasured does not show up as 0.
std::optional<double> scaled(std::optional<double> value, double factor) {
    if (!value) {
        return std::nullopt;
    }
    return *value * factor;
}

}  // namespace

std::string_view text(CameraStreamHealth::Quality quality) {
    switch (quality) {
        case CameraStreamHealth::Quality::unknown:
            return "unknown";
        case CameraStreamHealth::Quality::good:
            return "good";
        case CameraStreamHealth::Quality::warn:
            return "warn";
        case CameraStreamHealth::Quality::bad:
            return "bad";
    }
    return "unknown";
}

CameraStreamHealth::Quality CameraStreamHealth::quality() const {
    // Round trip and dropped frames are not in this test: a reading with only a 200 ms round trip
    // is unknown, not warn.
    if (!bitrateKbps && !packetLossPercent && !jitterMs && !decodedFPS && !appDeliveredFPS &&
        !frameWidth) {
        return Quality::unknown;
    }
    // A missing value meets neither test, so it cannot lower the grade.
    auto atLeast = [](const std::optional<double>& v, double limit) { return v && *v >= limit; };
    auto below = [](const std::optional<double>& v, double limit) { return v && *v < limit; };
    // The bad limits come first because their values also meet the warn limits: 6 percent loss is
    // over both 5 and 1.
    if (atLeast(packetLossPercent, 5) || atLeast(jitterMs, 80) || below(decodedFPS, 15)) {
        return Quality::bad;
    }
    // Round trip and dropped frames can lead to warn at worst, since the bad test does not look at
    // them.
    if (atLeast(packetLossPercent, 1) || atLeast(jitterMs, 30) || atLeast(roundTripMs, 120) ||
        below(decodedFPS, 24) || (framesDroppedDelta && *framesDroppedDelta > 0)) {
        return Quality::warn;
    }
    return Quality::good;
}

std::string CameraStreamHealth::resolutionText() const {
    if (!frameWidth || !frameHeight) {
        return "--";
    }
    return std::to_string(*frameWidth) + "x" + std::to_string(*frameHeight);
}

std::string CameraStreamHealth::bitrateText() const {
    if (!bitrateKbps) {
        return "--";
    }
    char buffer[64];
    // The unit is chosen before rounding: 2500 gives "2.5M", 850 gives "850K" and 999.7 gives
    // "1000K".
    if (*bitrateKbps >= 1000) {
        std::snprintf(buffer, sizeof buffer, "%.1fM", *bitrateKbps / 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0fK", std::round(*bitrateKbps));
    }
    return buffer;
}

std::optional<CameraStreamHealthNetworkSample> lumetraVideoHealthSample(
    const TrackStatistics& statistics) {
    const auto& entries = statistics.inboundRtpStream;
    if (entries.empty()) {
        return std::nullopt;
    }
    auto found = std::find_if(entries.begin(), entries.end(), isVideoEntry);
    // Without a recognisable video entry the first one is used, so its network figures are still
    // reported.
    const auto& entry = found != entries.end() ? *found : entries.front();
    CameraStreamHealthNetworkSample sample;
    sample.trackID = entry.id;
    // The accumulator needs seconds here, as it divides by the difference of two timestamps to get
    // rates.
    sample.timestamp = entry.timestamp / 1'000'000;
    sample.bytesReceived = entry.bytesReceived;
    sample.packetsReceived = entry.packetsReceived;
    sample.packetsLost = entry.packetsLost;
    sample.jitterSeconds = entry.jitter;
    sample.roundTripSeconds = roundTripSeconds(statistics.candidatePair);
    sample.decodedFPS = entry.framesPerSecond;
    sample.frameWidth = entry.frameWidth;
    sample.frameHeight = entry.frameHeight;
    sample.framesDropped = entry.framesDropped;
    sample.freezeCount = entry.freezeCount;
    sample.decoderImplementation = entry.decoderImplementation;
    sample.powerEfficientDecoder = entry.powerEfficientDecoder;
    return sample;
}

CameraStreamHealth CameraStreamHealthAccumulator::makeHealth(
    const std::string& identity, const CameraStreamHealthNetworkSample& network,
    std::optional<LatestFrameMailboxMetrics> frameSinkMetrics,
    std::chrono::system_clock::time_point updatedAt) {
    const auto& previous = lastNetworkSample;
    // The floor of 1 ms prevents a division by zero when two samples carry the same time. The 0
    // for a first sample is never a divisor, because each rate below requires a previous sample.
    double elapsed = previous ? std::max(network.timestamp - previous->timestamp, 0.001) : 0;

    CameraStreamHealth health;
    health.identity = identity;
    health.trackID = network.trackID;
    health.updatedAt = updatedAt;
    // A total lower than before means the counter started again; the bitrate then stays empty for
    // this round.
    if (previous && previous->bytesReceived && network.bytesReceived &&
        *network.bytesReceived >= *previous->bytesReceived) {
        double bytes = double(*network.bytesReceived - *previous->bytesReceived);
        // 250,000 bytes in 2 s are 2,000,000 bits, which gives 1000 kbps.
        health.bitrateKbps = bytes * 8 / elapsed / 1000;
    }
    if (previous && previous->packetsReceived && network.packetsReceived &&
        *network.packetsReceived >= *previous->packetsReceived && previous->packetsLost &&
        network.packetsLost) {
        double received = double(*network.packetsReceived - *previous->packetsReceived);
        // The lost total can fall, for example when late packets arrive, so a negative difference
        // counts as no loss.
        double lost =
            double(std::max<std::int64_t>(*network.packetsLost - *previous->packetsLost, 0));
        double total = received + lost;
        // 95 received and 5 lost give 5 percent, which quality() grades as bad. An interval
        // without packets gives 0, not a missing value.
        health.packetLossPercent = total > 0 ? lost / total * 100 : 0;
    }
    health.jitterMs = scaled(network.jitterSeconds, 1000);
    health.roundTripMs = scaled(network.roundTripSeconds, 1000);
    health.decodedFPS = network.decodedFPS;
    if (network.frameWidth) {
        health.frameWidth = std::int64_t(*network.frameWidth);
    }
    if (network.frameHeight) {
        health.frameHeight = std::int64_t(*network.frameHeight);
    }
    if (network.freezeCount) {
        health.freezeCount = *network.freezeCount;
    }
    health.decoderImplementation = network.decoderImplementation;
    health.powerEfficientDecoder = network.powerEfficientDecoder;
    if (network.framesDropped) {
        health.framesDroppedTotal = *network.framesDropped;
    }
    // Stays empty without a baseline or after a counter reset, and quality() then ignores it.
    if (previous && previous->framesDropped && network.framesDropped &&
        *network.framesDropped >= *previous->framesDropped) {
        health.framesDroppedDelta = std::int64_t(*network.framesDropped) - *previous->framesDropped;
    }
    if (frameSinkMetrics && lastFrameSinkMetrics && previous) {
        const auto& before = *lastFrameSinkMetrics;
        // The sink's counts are divided by the time between the network samples, so both should be
        // read together: 60 more frames over 2 s give 30.
        auto rate = [elapsed](std::uint64_t now, std::uint64_t then) {
            return double(now - then) / elapsed;
        };
        health.appInputFPS = rate(frameSinkMetrics->framesReceived, before.framesReceived);
        health.appDeliveredFPS = rate(frameSinkMetrics->framesDelivered, before.framesDelivered);
        health.coalescedFPS = rate(frameSinkMetrics->framesCoalesced, before.framesCoalesced);
    }

    // Must follow the calculations above: previous refers to this very member, so saving earlier
    // would compare the new sample with itself.
    lastNetworkSample = network;
    if (frameSinkMetrics) {
        lastFrameSinkMetrics = frameSinkMetrics;
    }
    return health;
}

}  // namespace lumetra
