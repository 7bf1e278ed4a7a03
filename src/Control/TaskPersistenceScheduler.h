#pragma once

#include "Control/PersistenceScheduler.h"
#include "Platform/SerialQueue.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumetra {

// The production scheduler: each operation waits out its delay on the queue
// "lumetra.control.persistence" and runs there unless a newer one or a cancel came first.
// Thread safe. Destroying it drops what waits.
class TaskPersistenceScheduler final : public PersistenceScheduler {
public:
    TaskPersistenceScheduler() = default;
    ~TaskPersistenceScheduler() override;

    void schedule(double afterSeconds, Operation operation) override;
    void cancelPending() override;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    // Every schedule and cancel moves it on; a waiting operation runs only while it still
    // holds the generation it was given.
    std::uint64_t generation_ = 0;
    // Last, so that it is joined while the members its tasks use still exist.
    SerialQueue queue_{"lumetra.control.persistence"};
};

}  // namespace lumetra
