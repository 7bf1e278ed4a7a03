#include "Platform/Runtime/MainQueue.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <poll.h>

#include <atomic>
#include <mutex>
#include <vector>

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

MainQueue& MainQueue::shared() {
    return *sharedPointer();
}

Cancellable MainQueue::watchReadable(int fd, Task task) {
    return scheduleRepeating(0.05, [fd, task = std::move(task)] {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0) {
            task();
        }
    });
}

void MainQueue::setShared(std::shared_ptr<MainQueue> queue) {
    std::lock_guard lock(sharedMutex());
    // Objects made earlier may still hold the queue they found by reference: keep every queue
    // that was ever shared alive for the rest of the process.
    static std::vector<std::shared_ptr<MainQueue>>* retired =
        new std::vector<std::shared_ptr<MainQueue>>();
    if (sharedSlot()) {
        retired->push_back(sharedSlot());
    }
    sharedSlot() = std::move(queue);
}

MonotonicClock MainQueue::sharedClock() {
    return [queue = sharedPointer()] { return queue->now(); };
}

}  // namespace lumetra
