#include "Control/TaskPersistenceScheduler.h"

#include <chrono>

namespace lumetra {

TaskPersistenceScheduler::~TaskPersistenceScheduler() {
    cancelPending();
}

void TaskPersistenceScheduler::schedule(double afterSeconds, Operation operation) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(afterSeconds > 0 ? afterSeconds : 0));
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        generation = ++generation_;
    }
    // The operation waiting before wakes up and gives the queue to this one.
    wake_.notify_all();
    queue_.async([this, generation, deadline, operation = std::move(operation)] {
        std::unique_lock guard(lock_);
        wake_.wait_until(guard, deadline, [&] { return generation_ != generation; });
        if (generation_ != generation) {
            return;
        }
        guard.unlock();
        operation();
    });
}

void TaskPersistenceScheduler::cancelPending() {
    {
        std::lock_guard guard(lock_);
        ++generation_;
    }
    wake_.notify_all();
}

}  // namespace lumetra
