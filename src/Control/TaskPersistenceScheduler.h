#pragma once

#include "Control/PersistenceScheduler.h"
#include "Platform/Runtime/SerialQueue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace lumetra {

// The production scheduler: one worker on the queue "lumetra.control.persistence" waits for the
// deadline of the one operation scheduled and runs it there, unless a newer one replaced it or it
// was cancelled first. Scheduling a later deadline wakes nobody, so a burst of saves costs no
// thread switches. Thread safe. Destroying it drops what waits.
class TaskPersistenceScheduler final : public PersistenceScheduler {
public:
    TaskPersistenceScheduler();
    ~TaskPersistenceScheduler() override;

    void schedule(double afterSeconds, Operation operation) override;
    void cancelPending() override;

private:
    using Clock = std::chrono::steady_clock;

    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Operation> operation_;
    Clock::time_point deadline_;
    bool stopping_ = false;
    // Last, so that its worker is joined while the members it uses still exist.
    SerialQueue queue_{"lumetra.control.persistence"};
};

}  // namespace lumetra
