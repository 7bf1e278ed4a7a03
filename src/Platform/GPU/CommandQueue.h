#pragma once

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/CommandBufferObserver.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace lumetra {

class MainQueue;

// The process-wide command queue of the device's context. Buffers are pooled: a steady frame
// makes none. Main thread.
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
    std::size_t inFlightCount() const { return inFlight_.size(); }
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
    void schedulePoll();
    void waitFor(CommandBuffer& buffer);
    MainQueue& mainQueue() const;

    MainQueue* mainQueue_;
    CommandBufferObserver& observer_;
    CommandBuffer* open_ = nullptr;
    std::deque<CommandBuffer*> inFlight_;
    std::vector<std::unique_ptr<CommandBuffer>> all_;
    std::vector<CommandBuffer*> free_;
    bool pollScheduled_ = false;
    std::uint64_t pollGeneration_ = 0;
    bool fencesHeld_ = false;
    bool glObjectsAbandoned_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumetra
