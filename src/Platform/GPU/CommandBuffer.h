#pragma once

#include "Platform/GPU/CommandBufferStatus.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class CommandQueue;
class GPUErrorMonitor;
class MainQueue;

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
};

// The process-wide command queue of the device's context. Buffers are pooled: a steady frame
// makes none. Main thread.
class CommandQueue {
public:
    // Completions are delivered on mainQueue, or on MainQueue::shared() at the time when none.
    CommandQueue(GPUErrorMonitor& monitor, MainQueue* mainQueue = nullptr);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Opens a new buffer; the one still open, if any, is committed first. The reference stays
    // valid until the buffer's completion has been delivered.
    CommandBuffer& makeCommandBuffer(std::string_view label);
    // Delivers the completions of buffers whose fences have signalled, without waiting.
    void poll();
    // Waits for every committed buffer and delivers the completions.
    void waitUntilAllCompleted();
    std::size_t inFlightCount() const { return inFlight_.size(); }

    // A GL error raised by debug output: fails the open buffer, or is logged when none is open.
    void noteError(const GPUError& error);

private:
    friend class CommandBuffer;
    void commit(CommandBuffer& buffer);
    void deliver(CommandBuffer& buffer, bool timedOut);
    void schedulePoll();
    void waitFor(CommandBuffer& buffer);

    MainQueue* mainQueue_;
    GPUErrorMonitor& monitor_;
    CommandBuffer* open_ = nullptr;
    std::deque<CommandBuffer*> inFlight_;
    std::vector<std::unique_ptr<CommandBuffer>> all_;
    std::vector<CommandBuffer*> free_;
    bool pollScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
