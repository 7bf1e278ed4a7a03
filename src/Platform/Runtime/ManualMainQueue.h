#pragma once

#include "Platform/Runtime/MainQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lumetra {

// A main queue on a virtual clock: nothing runs until the owner drains it. Tasks may be posted
// from any thread; runUntilIdle and advance run them on the calling thread, which counts as
// the main thread.
class ManualMainQueue final : public MainQueue {
public:
    explicit ManualMainQueue(double startTime = 1000.0);

    using MainQueue::post;
    using MainQueue::postAfter;
    using MainQueue::scheduleRepeating;

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    TimerHandle scheduleRepeating(double intervalSeconds, Task task) override;
    TimerHandle scheduleOnce(double delaySeconds, Task task) override;
    double now() const override;
    bool isCurrentThread() const override;

    // Runs every task that is due now, including those that running tasks post for now.
    // Returns the number of tasks run.
    std::size_t runUntilIdle();
    // Moves the virtual clock forward, running each task at its due time in order.
    std::size_t advance(double seconds);
    // Number of tasks waiting, due or not.
    std::size_t pendingCount() const;
    // Makes the calling thread the queue's main thread.
    void adoptCurrentThread();

    // A "now" function that reads this queue's virtual clock.
    std::function<double()> clock() const;

private:
    struct Entry {
        Task task;
        std::shared_ptr<bool> cancelled;
        double interval = 0;
    };
    using Key = std::pair<double, std::uint64_t>;

    void schedule(double due, Entry entry);
    bool runNextDue(double limit);

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::uint64_t sequence_ = 0;
    std::shared_ptr<double> now_;
    std::thread::id owner_;
};

}  // namespace lumetra
