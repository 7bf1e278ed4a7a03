#pragma once

#include "Platform/GPU/CommandBufferObserver.h"
#include "Platform/GPU/CommandBufferStatus.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

class CommandBuffer;

// Counts failed command buffers, logs them at a bounded rate, keeps a ring of GPU times and sums
// the program's GPU time per frame for the render scale. record may be called from any thread;
// snapshot and drainWindowGPUPerFrameMs on the main thread. Every field sits under lock_, and
// the log line is written after it is released.
class GPUErrorMonitor final : public CommandBufferObserver {
public:
    struct Snapshot {
        std::int64_t totalErrors = 0;
        std::int64_t consecutiveErrors = 0;
        std::int64_t buffersCompleted = 0;
        std::optional<std::string> lastErrorLabel;
        std::optional<std::int64_t> lastErrorCode;
        std::optional<std::string> lastErrorDescription;
        double gpuTimeP95Ms = 0;
        double recordingGPUPerFrameMs = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    using LogFunction = std::function<void(const std::string&)>;

    // Labels of output renders, whose GPU time is summed apart from the program's.
    static constexpr std::array<std::string_view, 3> nonProgramLabels = {
        "recording-snapshot", "syphon-publish", "stream-snapshot"};

    // The process-wide monitor on the system uptime, logging to the render category.
    static GPUErrorMonitor& shared();

    // log: where failure lines go; none drops them.
    explicit GPUErrorMonitor(std::function<double()> clock,
                             std::optional<LogFunction> log = defaultLog());

    static LogFunction defaultLog();

    // From a finished buffer: its GPU time when its start is after 0 and before its end.
    void record(const CommandBuffer& commandBuffer, std::string_view label) override;
    void record(std::string_view label, CommandBufferStatus status,
                const std::optional<GPUError>& error, std::optional<double> gpuTimeMs);
    Snapshot snapshot() const;
    double drainWindowGPUPerFrameMs();
    // One program frame composited in the current window (the composite's completion handler).
    void countProgramFrame();

    // The ring of GPU times, for diagnostics and tests.
    std::vector<double> gpuSamples() const;

    static constexpr double logInterval = 10;
    static constexpr std::int64_t sampleCapacity = 120;
    static constexpr std::size_t windowCapacity = 1024;

private:
    mutable std::mutex lock_;
    std::function<double()> clock_;
    std::optional<LogFunction> log_;
    std::int64_t totalErrors_ = 0;
    std::int64_t consecutiveErrors_ = 0;
    std::int64_t buffersCompleted_ = 0;
    std::optional<std::string> lastErrorLabel_;
    std::optional<std::int64_t> lastErrorCode_;
    std::optional<std::string> lastErrorDescription_;
    double lastLogAt_;
    std::vector<double> gpuSamples_;
    std::int64_t gpuSampleCursor_ = 0;
    std::vector<double> windowSamples_;
    double windowGPUTotalMs_ = 0;
    std::int64_t windowFrames_ = 0;
    double windowOtherTotalMs_ = 0;
    std::vector<double> windowOtherSamples_;
    double lastRecordingGPUPerFrameMs_ = 0;
};

// The 95th percentile as the monitor takes it: 0 for no values, else the sorted values' element
// at max(ceil(0.95 n) − 1, 0).
double percentile95(std::vector<double> values);

}  // namespace lumetra
