/*
 * Keeps at most one delayed operation and runs it on a worker that the constructor starts and that
 * loops until destruction. Callers change only the operation and its deadline, under the lock; the
 * worker reads both again after each wake.
 */
#include "Control/TaskPersistenceScheduler.h"

namespace lumetra {

TaskPersistenceScheduler::TaskPersistenceScheduler() {
    queue_.async([this] { run(); });
}

TaskPersistenceScheduler::~TaskPersistenceScheduler() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        operation_.reset();
    }
    wake_.notify_all();
}

void TaskPersistenceScheduler::schedule(double afterSeconds, Operation operation) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(afterSeconds > 0 ? afterSeconds : 0));
    bool sooner = false;
    {
        std::lock_guard guard(lock_);
        // With a deadline 5 s away, a new one at 2 s must wake the worker, while one at 8 s need
        // not.
        sooner = !operation_ || deadline < deadline_;
        operation_ = std::move(operation);
        deadline_ = deadline;
    }
    // A later deadline is found when the worker wakes for the earlier one.
    if (sooner) {
        wake_.notify_all();
    }
}

void TaskPersistenceScheduler::cancelPending() {
    std::lock_guard guard(lock_);
    operation_.reset();
}

void TaskPersistenceScheduler::run() {
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [this] { return stopping_ || operation_; });
        if (stopping_) {
            return;
        }
        if (Clock::now() < deadline_) {
            // Woken early, by a sooner operation or spuriously: everything is looked at again.
            wake_.wait_until(guard, deadline_);
            continue;
        }
        Operation operation = std::move(*operation_);
        operation_.reset();
        // Unlocked so that the operation can itself call schedule or cancelPending without
        // deadlock; from here a cancel no longer stops it.
        guard.unlock();
        operation();
        guard.lock();
    }
}

}  // namespace lumetra
