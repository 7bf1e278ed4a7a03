/*
 * Builds one JSON object from the snapshot, with the two maps as nested objects, and dumps it to
 * text. An exception while building or dumping is caught, so the caller gets an empty object
 * instead of an error.
 */
#include "Diagnostics/PerfSnapshot.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace lumetra {

namespace {

// JSON has no NaN or infinity, so both become 0. 16.666 gives 16.67 and -0.125 gives -0.13.
double rounded(double value) {
    return std::isfinite(value) ? std::round(value * 100) / 100 : 0;
}

}  // namespace

std::string PerfSnapshot::encoded() const {
    try {
        // Starting from an explicit object makes an empty map encode as {} instead of null.
        nlohmann::json receive = nlohmann::json::object();
        for (const auto& [identity, fps] : cameraReceiveFPS) {
            receive[identity] = rounded(fps);
        }
        nlohmann::json dropped = nlohmann::json::object();
        for (const auto& [identity, count] : usbCaptureDropped) {
            dropped[identity] = count;
        }
        // nlohmann's object keeps its keys sorted.
        const nlohmann::json object{
            {"uptimeSeconds", rounded(uptimeSeconds)},
            {"footprintMB", rounded(footprintMB)},
            {"peakFootprintMB", rounded(peakFootprintMB)},
            {"renderFPS", rounded(renderFPS)},
            {"frameAvgMs", rounded(frameAvgMs)},
            {"frameP95Ms", rounded(frameP95Ms)},
            {"gpuMsPerFrame", rounded(gpuMsPerFrame)},
            {"recordingGpuMsPerFrame", rounded(recordingGpuMsPerFrame)},
            {"mainQueueHopP95Ms", rounded(mainQueueHopP95Ms)},
            {"renderScale", rounded(renderScale)},
            {"renderScaleNotchChanges", renderScaleNotchChanges},
            {"thermalState", thermalState},
            {"serverState", serverState},
            {"camerasConnected", camerasConnected},
            {"camerasShown", camerasShown},
            {"recordingFramesDropped", recordingFramesDropped},
            {"cameraReceiveFPS", receive},
            {"fdSoftLimit", fdSoftLimit},
            {"usbCaptureDropped", dropped},
        };
        // The indent of -1 keeps the output on one line. The replace handler substitutes invalid
        // UTF-8 instead of throwing, so one malformed identity doesn't cost the whole snapshot.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

}  // namespace lumetra
