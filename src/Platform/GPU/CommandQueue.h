#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/CommandBufferObserver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;

// The process-wide command queue of the device's context. Buffers are pooled and the fence poll
// is a repeating timer that runs on while frames keep coming: a steady frame allocates nothing.
// Main thread.
class CommandQueue {
public:
    // Completions are delivered on mainQueue, or on MainQueue::shared() at the time when none;
    // the observer hears of each finished buffer first.
    CommandQueue(CommandBufferObserver& observer, MainQueue* mainQueue = nullptr);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Opens a new buffer; the one still open, if any, is committed first. The reference stays
    // valid until the buffer's completion has been delivered.
    CommandBuffer& makeCommandBuffer(std::string_view label);
    // Delivers the completions of buffers whose fences have signalled, without waiting; a
    // buffer whose fence has not signalled 5 s after its commit (main-queue clock) fails.
    void poll();
    // Waits for every committed buffer and delivers the completions.
    void waitUntilAllCompleted();
    std::size_t inFlightCount() const { return inFlightCount_; }
    // While held, poll treats every fence as unsignalled (waits still see the real fence).
    void holdFencesForTesting(bool held) { fencesHeld_ = held; }

    // A GL error raised by debug output: fails the open buffer, or is logged when none is open.
    void noteError(const GPUError& error);

    // The context cannot be made current any more: the destructor leaves the fences and queries
    // to the context instead of calling GL without one.
    void abandonGLObjects() { glObjectsAbandoned_ = true; }

private:
    friend class CommandBuffer;
    void commit(CommandBuffer& buffer);
    void deliver(CommandBuffer& buffer, bool timedOut);
    CommandBuffer* popInFlight();
    void startPolling();
    void waitFor(CommandBuffer& buffer);
    MainQueue& mainQueue() const;

    MainQueue* mainQueue_;
    CommandBufferObserver& observer_;
    CommandBuffer* open_ = nullptr;
    // Committed buffers in commit order, linked through the buffers themselves.
    CommandBuffer* inFlightHead_ = nullptr;
    CommandBuffer* inFlightTail_ = nullptr;
    std::size_t inFlightCount_ = 0;
    std::vector<std::unique_ptr<CommandBuffer>> all_;
    std::vector<CommandBuffer*> free_;
    // The poll timer and the queue it runs on (the shared queue may be replaced); since when
    // nothing has been in flight.
    TimerHandle pollTimer_;
    const MainQueue* pollQueue_ = nullptr;
    std::optional<double> idleSince_;
    bool fencesHeld_ = false;
    bool glObjectsAbandoned_ = false;
};

}  // namespace lumetra
