#pragma once

#include "Platform/GPU/CommandBufferStatus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class CommandQueue;

// A labelled unit of one frame's GL work: from makeCommandBuffer to commit, everything the
// context does belongs to it. commit ends it with a fence; when the fence signals, the queue
// reports it to the GPU error monitor and runs its completed handlers on the main queue. Its GPU
// time comes from timestamp queries at its two ends; GL debug-output errors raised while it is
// open make it fail. Main thread.
class CommandBuffer {
public:
    using Handler = std::function<void(const CommandBuffer&)>;

    const std::string& label() const { return label_; }
    CommandBufferStatus status() const { return status_; }
    const std::optional<GPUError>& error() const { return error_; }
    // GPU clock seconds; 0 until completed or when the driver gave no timestamps.
    double gpuStartTime() const { return gpuStart_; }
    double gpuEndTime() const { return gpuEnd_; }

    // Runs after the buffer is reported to the monitor, in the order added.
    void addCompletedHandler(Handler handler);
    void commit();
    // Waits for the fence and delivers this buffer's completion (and any finished before it).
    void waitUntilCompleted();

    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

private:
    friend class CommandQueue;
    explicit CommandBuffer(CommandQueue& queue) : queue_(queue) {}

    CommandQueue& queue_;
    std::string label_;
    CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
    std::optional<GPUError> error_;
    double gpuStart_ = 0;
    double gpuEnd_ = 0;
    std::vector<Handler> handlers_;
    unsigned int queries_[2] = {0, 0};
    void* fence_ = nullptr;
    // The next buffer committed after this one while both are in flight.
    CommandBuffer* nextInFlight_ = nullptr;
    // Main-queue clock seconds at commit; the fence time-out counts from here.
    double committedAt_ = 0;
};

}  // namespace lumetra
