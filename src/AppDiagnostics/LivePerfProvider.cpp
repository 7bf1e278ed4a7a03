/*
 * Each call to perfSnapshot starts from a default snapshot and fills it block by block, keeping
 * nothing between calls. A weak source is locked only for the block that reads it, so an expired
 * one leaves its fields at their defaults without disturbing the rest. The callbacks are tested
 * before use, since calling an empty std::function throws.
 */
#include "AppDiagnostics/LivePerfProvider.h"

#include "AppDiagnostics/PerformanceMonitor.h"
#include "Diagnostics/FileDescriptorBudget.h"
#include "Diagnostics/GPUErrorMonitor.h"
#include "Diagnostics/MainQueueLatencyMonitor.h"
#include "Diagnostics/SystemHealthAdvisory.h"
#include "LiveStack/StylePipeline.h"
#include "Receiver/RoomReceiver.h"

#include <algorithm>

namespace lumetra {

LivePerfProvider::LivePerfProvider(Sources sources) : sources_(std::move(sources)) {}

const char* LivePerfProvider::thermalName(std::optional<ThermalState> state) {
    return state ? SystemHealthAdvisory::thermalName(*state).data() : "unknown";
}

// The composition's cameras that deliver while it is on program, else the program set's
// members in the picture (a stalled member of a mix is left out of it).
std::int64_t LivePerfProvider::camerasShown(const RoomReceiver& receiver) {
    // With four cameras in the composition and one that can't receive frames, this branch returns
    // 3.
    if (receiver.isCompositionProgramActive()) {
        std::int64_t shown = 0;
        for (const auto& identity : receiver.compositionProgramIdentities()) {
            shown += receiver.canReceiveFrames(identity) ? 1 : 0;
        }
        return shown;
    }
    return static_cast<std::int64_t>(
        receiver.liveMixIdentities(receiver.activeCameraIdentities(), std::nullopt).size());
}

PerfSnapshot LivePerfProvider::perfSnapshot() {
    PerfSnapshot snapshot;
    if (auto monitor = sources_.performance.lock()) {
        snapshot.uptimeSeconds = std::max(monitor->now() - monitor->launchedAt(), 0.0);
        // Both footprint figures are exact as of the last sample, while the frame rate and frame
        // times below are published values and can trail that sample by up to 0.1.
        snapshot.footprintMB = monitor->latestFootprintMB();
        snapshot.peakFootprintMB = monitor->peakFootprintMB();
        snapshot.renderFPS = monitor->renderFPS();
        snapshot.frameAvgMs = monitor->renderFrameAverageMs();
        snapshot.frameP95Ms = monitor->renderFrameP95Ms();
        snapshot.gpuMsPerFrame = monitor->latestProgramGPUMs();
        snapshot.mainQueueHopP95Ms = monitor->mainQueueLatencyMonitor().latestP95Ms();
    }
    // Filled even when the performance monitor is gone, because the shared GPU monitor is not one
    // of the weak sources.
    snapshot.recordingGpuMsPerFrame = GPUErrorMonitor::shared().snapshot().recordingGPUPerFrameMs;
    if (auto pipeline = sources_.pipeline.lock()) {
        const RenderScaleController& scale = pipeline->renderScaleController();
        snapshot.renderScale = scale.effectiveScale();
        snapshot.renderScaleNotchChanges = scale.notchChangeCount();
    }
    // A missing callback and a callback that returns no state both end up as "unknown".
    snapshot.thermalState =
        thermalName(sources_.thermalState ? sources_.thermalState() : std::nullopt);
    if (auto receiver = sources_.receiver.lock()) {
        snapshot.camerasConnected =
            static_cast<std::int64_t>(receiver->connectedIdentities().size());
        snapshot.camerasShown = camerasShown(*receiver);
        // Every connected camera gets an entry: with A and B connected and a rate of 30 held for A
        // alone, the map has A at 30 and B at 0.
        for (const auto& identity : receiver->connectedIdentities()) {
            const auto rate = receiver->health().receiveFPSByIdentity.find(identity);
            snapshot.cameraReceiveFPS[identity] =
                rate == receiver->health().receiveFPSByIdentity.end() ? 0.0 : rate->second;
        }
    }
    if (sources_.serverState) {
        snapshot.serverState = sources_.serverState();
    }
    if (sources_.recordingFramesDropped) {
        snapshot.recordingFramesDropped = sources_.recordingFramesDropped();
    }
    // The limit alone: counting the open descriptors is the diagnostics report's work.
    if (const auto limits = FileDescriptorBudget::LimitAccess::system().read()) {
        snapshot.fdSoftLimit = static_cast<std::int64_t>(limits->soft);
    }
    return snapshot;
}

}  // namespace lumetra
