#pragma once

#include "Control/PersistenceScheduler.h"
#include "Platform/Runtime/MainQueue.h"

namespace lumetra::testing {

// Runs the waiting operation at its time on the queue (a manual queue's virtual clock in most
// tests), in a task of its own; the production scheduler runs it on a worker thread.
class ManualPersistenceScheduler final : public PersistenceScheduler {
public:
    explicit ManualPersistenceScheduler(MainQueue& queue) : queue_(queue) {}

    void schedule(double afterSeconds, Operation operation) override {
        ++scheduled;
        lastDelay = afterSeconds;
        pending_ = queue_.scheduleOnce(afterSeconds, [this, operation = std::move(operation)] {
            ++ran;
            operation();
        });
    }
    void cancelPending() override { pending_.cancel(); }

    int scheduled = 0;
    int ran = 0;
    double lastDelay = -1;

private:
    MainQueue& queue_;
    TimerHandle pending_;
};

}  // namespace lumetra::testing
