/*
 * Takes in the outcome of finished GPU command buffers and keeps error counts, a ring of recent
 * GPU times and sums for the current window. record sorts each time by label into the program's
 * sum or the output renders' sum. countProgramFrame supplies the number of frames that
 * drainWindowGPUPerFrameMs divides by before it starts a new window. snapshot resets nothing, and
 * its figure for output renders is the one left by the latest drain.
 */
#include "Diagnostics/GPUErrorMonitor.h"

#include "Platform/Runtime/Clocks.h"
#include "Platform/GPU/CommandBuffer.h"
#include "Platform/Runtime/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

// Takes its own copy, because the sort would otherwise destroy the slot order that the ring's
// cursor relies on.
double percentile95(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto n = static_cast<double>(values.size());
    // For 30 values, ceil(28.5) - 1 gives index 28, the second largest.
    auto index = static_cast<std::size_t>(std::max(std::ceil(0.95 * n) - 1, 0.0));
    return values[std::min(index, values.size() - 1)];
}

GPUErrorMonitor& GPUErrorMonitor::shared() {
    static GPUErrorMonitor monitor(systemMonotonicClock());
    return monitor;
}

GPUErrorMonitor::LogFunction GPUErrorMonitor::defaultLog() {
    return [](const std::string& line) { Log::render.error("{}", line); };
}

// The last log time starts at minus infinity, so no clock reading can hold back the first line.
// The vectors get their full size here, so record does not grow them while it holds lock_, and
// clearing them in the drain keeps that space.
GPUErrorMonitor::GPUErrorMonitor(std::function<double()> clock, std::optional<LogFunction> log)
    : clock_(std::move(clock)),
      log_(std::move(log)),
      lastLogAt_(-std::numeric_limits<double>::infinity()) {
    gpuSamples_.reserve(sampleCapacity);
    windowSamples_.reserve(windowCapacity);
    windowOtherSamples_.reserve(windowCapacity);
}

void GPUErrorMonitor::record(const CommandBuffer& commandBuffer, std::string_view label) {
    std::optional<double> gpuTimeMs;
    double start = commandBuffer.gpuStartTime(), end = commandBuffer.gpuEndTime();
    // Unset or reversed times give no sample rather than a false 0 ms, yet the buffer still counts
    // as completed. A start of 2.000 s and an end of 2.004 s give about 4 ms.
    if (start > 0 && start < end) {
        gpuTimeMs = (end - start) * 1000;
    }
    record(label, commandBuffer.status(), commandBuffer.error(), gpuTimeMs);
}

void GPUErrorMonitor::record(std::string_view label, CommandBufferStatus status,
                             const std::optional<GPUError>& error,
                             std::optional<double> gpuTimeMs) {
    std::string line;
    {
        std::lock_guard guard(lock_);
        ++buffersCompleted_;
        if (gpuTimeMs && std::isfinite(*gpuTimeMs) && *gpuTimeMs >= 0) {
            double ms = *gpuTimeMs;
            bool other = std::find(nonProgramLabels.begin(), nonProgramLabels.end(), label) !=
                         nonProgramLabels.end();
            if (other) {
                // Past 1024 values only the sum goes on growing: the mean per frame still covers
                // the whole window, while the percentile sees its first 1024 buffers.
                if (windowOtherSamples_.size() < windowCapacity) {
                    windowOtherSamples_.push_back(ms);
                }
                windowOtherTotalMs_ += ms;
            } else {
                if (windowSamples_.size() < windowCapacity) {
                    windowSamples_.push_back(ms);
                }
                windowGPUTotalMs_ += ms;
            }
            if (std::int64_t(gpuSamples_.size()) < sampleCapacity) {
                gpuSamples_.push_back(ms);
            } else {
                // Once the ring is full, the cursor stands on the oldest sample.
                gpuSamples_[std::size_t(gpuSampleCursor_)] = ms;
                gpuSampleCursor_ = (gpuSampleCursor_ + 1) % sampleCapacity;
            }
        }
        // An error object counts as a failure whatever the status says. A failure without one
        // clears the last code and description, so they do not outlive the failure they came from.
        if (status == CommandBufferStatus::error || error) {
            ++totalErrors_;
            ++consecutiveErrors_;
            lastErrorLabel_ = std::string(label);
            lastErrorCode_ = error ? std::optional(error->code) : std::nullopt;
            lastErrorDescription_ = error ? std::optional(error->description) : std::nullopt;
            double t = clock_();
            // The first failure after a success is logged at once, later ones in the same run only
            // when 10 s have passed since the last line. Failures at 0, 4 and 11 s give lines at 0
            // and 11 s, the second with 3 consecutive errors.
            if (consecutiveErrors_ == 1 || t - lastLogAt_ >= logInterval) {
                lastLogAt_ = t;
                line = fmt::format("[GPU] command buffer '{}' failed (status {}", label,
                                   static_cast<int>(status));
                if (error) {
                    line += fmt::format(", {} code {}): {}", error->domain, error->code,
                                        error->description);
                } else {
                    line += ")";
                }
                line += fmt::format(" — consecutive errors: {}, total: {}", consecutiveErrors_,
                                    totalErrors_);
            }
        } else {
            consecutiveErrors_ = 0;
        }
    }
    if (!line.empty() && log_ && *log_) {
        (*log_)(line);
    }
}

GPUErrorMonitor::Snapshot GPUErrorMonitor::snapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{totalErrors_,
                    consecutiveErrors_,
                    buffersCompleted_,
                    lastErrorLabel_,
                    lastErrorCode_,
                    lastErrorDescription_,
                    percentile95(gpuSamples_),
                    lastRecordingGPUPerFrameMs_};
}

double GPUErrorMonitor::drainWindowGPUPerFrameMs() {
    std::lock_guard guard(lock_);
    double result = 0, other = 0;
    // A total of 60 ms over 10 frames gives 6 ms per frame. With no frame counted there is nothing
    // to divide by, so the 95th percentile of single buffers takes its place, which is 0 for an
    // empty window.
    if (windowFrames_ >= 1) {
        result = windowGPUTotalMs_ / double(windowFrames_);
        other = windowOtherTotalMs_ / double(windowFrames_);
    } else {
        result = percentile95(windowSamples_);
        other = percentile95(windowOtherSamples_);
    }
    // Stored for snapshot, as the window it came from is cleared next.
    lastRecordingGPUPerFrameMs_ = other;
    windowSamples_.clear();
    windowOtherSamples_.clear();
    windowGPUTotalMs_ = 0;
    windowOtherTotalMs_ = 0;
    windowFrames_ = 0;
    return result;
}

void GPUErrorMonitor::countProgramFrame() {
    std::lock_guard guard(lock_);
    ++windowFrames_;
}

// In slot order, which is no longer oldest first once the ring has wrapped.
std::vector<double> GPUErrorMonitor::gpuSamples() const {
    std::lock_guard guard(lock_);
    return gpuSamples_;
}

}  // namespace lumetra
