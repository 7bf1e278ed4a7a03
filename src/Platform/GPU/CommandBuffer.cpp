/*
 * Passes commits and waits on to the owning queue; waiting on an open buffer commits it first,
 * because only a commit creates the fence.
 */
#include "Platform/GPU/CommandBuffer.h"

#include "Platform/GPU/CommandQueue.h"

namespace lumetra {

void CommandBuffer::addCompletedHandler(Handler handler) {
    handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    queue_.commit(*this);
}

void CommandBuffer::waitUntilCompleted() {
    if (status_ == CommandBufferStatus::enqueued) {
        commit();
    }
    queue_.waitFor(*this);
}

}  // namespace lumetra
