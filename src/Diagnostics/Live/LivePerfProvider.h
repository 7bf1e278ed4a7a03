#pragma once

#include "Control/PerfSnapshotProviding.h"
#include "Diagnostics/ThermalState.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class RoomReceiver;
class PerformanceMonitor;
class StylePipeline;

// Builds the performance snapshot on demand from the live objects, which it holds weakly:
// the performance monitor's figures, the pipeline's render scale, the receiver's cameras, the
// shared GPU monitor and the open-file limit. A source that is gone gives its empty value (0,
// render scale 1). The media server and the recording sessions are not built yet: their keys
// read "idle" and 0. Main thread.
class LivePerfProvider final : public PerfSnapshotProviding {
public:
    struct Sources {
        std::weak_ptr<PerformanceMonitor> performance;
        std::weak_ptr<RoomReceiver> receiver;
        std::weak_ptr<StylePipeline> pipeline;
        // The thermal state as last read off the main thread; none reads "unknown".
        std::function<std::optional<ThermalState>()> thermalState;
    };

    explicit LivePerfProvider(Sources sources);

    PerfSnapshot perfSnapshot() override;

    static const char* thermalName(std::optional<ThermalState> state);

private:
    Sources sources_;
};

}  // namespace lumetra
