#pragma once

#include "Platform/Runtime/ManualMainQueue.h"

#include <memory>

namespace lumetra::testing {

// Installs a manual main queue as the shared one for its lifetime, so that command buffer
// completions (which the command queue's fence poll delivers on the main queue) arrive only
// when the test lets the queue run. At the end the GPU device's fences are released and every
// buffer still in flight is completed.
struct ManualSharedQueue {
    std::shared_ptr<MainQueue> previous = MainQueue::sharedPointer();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();

    ManualSharedQueue();
    ~ManualSharedQueue();
    ManualSharedQueue(const ManualSharedQueue&) = delete;
    ManualSharedQueue& operator=(const ManualSharedQueue&) = delete;

    // Lets the GPU finish what was committed (a test's wait, never the application's), then
    // runs the fence poll.
    void deliver();
};

}  // namespace lumetra::testing
