#pragma once

#include "Control/PerfSnapshotProviding.h"
#include "Diagnostics/ThermalState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class RoomReceiver;
class PerformanceMonitor;
class StylePipeline;

// Builds the performance snapshot on demand from the live objects, which it holds weakly:
// the performance monitor's figures, the pipeline's render scale, the receiver's cameras (how
// many are connected, how many the program shows, each one's frames received in the last
// second), the media server's state, the recording's dropped frames, the shared GPU monitor and the open-file limit. A source
// that is gone gives its empty value (0, render scale 1, server "idle"). Main thread.
class LivePerfProvider final : public PerfSnapshotProviding {
public:
    struct Sources {
        std::weak_ptr<PerformanceMonitor> performance;
        std::weak_ptr<RoomReceiver> receiver;
        std::weak_ptr<StylePipeline> pipeline;
        // The thermal state as last read off the main thread; none reads "unknown".
        std::function<std::optional<ThermalState>()> thermalState;
        // The supervised media server's state name; none reads "idle".
        std::function<std::string()> serverState;
        // The frames the files in progress have dropped so far; none reads 0.
        std::function<std::int64_t()> recordingFramesDropped;
    };

    explicit LivePerfProvider(Sources sources);

    PerfSnapshot perfSnapshot() override;

    static const char* thermalName(std::optional<ThermalState> state);
    static std::int64_t camerasShown(const RoomReceiver& receiver);

private:
    Sources sources_;
};

}  // namespace lumetra
