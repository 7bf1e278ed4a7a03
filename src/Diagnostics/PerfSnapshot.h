#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lumetra {

// The one machine-readable picture of the application's performance, as the control server's
// "/perf" answers it: 19 keys, each always present.
struct PerfSnapshot {
    double uptimeSeconds = 0;
    double footprintMB = 0;
    double peakFootprintMB = 0;
    double renderFPS = 0;
    double frameAvgMs = 0;
    double frameP95Ms = 0;
    double gpuMsPerFrame = 0;
    double recordingGpuMsPerFrame = 0;
    double mainQueueHopP95Ms = 0;
    double renderScale = 1;
    std::int64_t renderScaleNotchChanges = 0;
    // "nominal", "fair", "serious", "critical" or "unknown".
    std::string thermalState = "unknown";
    // The media server's state: "notFound", "running", "failed", "idle", "external",
    // "starting" or "stopped".
    std::string serverState = "idle";
    std::int64_t camerasConnected = 0;
    std::int64_t camerasShown = 0;
    std::int64_t recordingFramesDropped = 0;
    std::map<std::string, double> cameraReceiveFPS;
    std::int64_t fdSoftLimit = 0;
    std::map<std::string, std::int64_t> usbCaptureDropped;

    friend bool operator==(const PerfSnapshot&, const PerfSnapshot&) = default;

    // One line of JSON, keys sorted: every real number (and each receive rate) to two decimals,
    // halves away from zero, and 0 where it is not finite; "{}" if encoding fails.
    std::string encoded() const;
};

}  // namespace lumetra
