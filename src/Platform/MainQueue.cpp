/*
 * Keeps one process-wide queue behind a mutex and makes a ManualMainQueue on first use if none was
 * set.
 */
#include "Platform/MainQueue.h"

#include "Platform/ManualMainQueue.h"

#include <atomic>
#include <mutex>

namespace lumetra {

namespace {
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<MainQueue>& sharedSlot() {
    static std::shared_ptr<MainQueue> queue;
    return queue;
}
}  // namespace

std::shared_ptr<MainQueue> MainQueue::sharedPointer() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<ManualMainQueue>();
    }
    return slot;
}

// The reference owns nothing: once setShared replaces the queue, it is good only while someone
// else holds the pointer.
MainQueue& MainQueue::shared() { return *sharedPointer(); }

void MainQueue::setShared(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(sharedMutex());
    // A null queue empties the slot, and the next sharedPointer call makes a new ManualMainQueue.
    sharedSlot() = std::move(queue);
}

}  // namespace lumetra
