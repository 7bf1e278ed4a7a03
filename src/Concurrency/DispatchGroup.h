#pragma once

#include <condition_variable>
#include <mutex>

namespace lumetra {

// Counts work in flight: enter when work starts, leave when it ends, wait until none is left.
// Thread safe.
class DispatchGroup {
public:
    void enter() {
        std::lock_guard guard(lock_);
        ++count_;
    }
    void leave() {
        std::lock_guard guard(lock_);
        if (count_ > 0 && --count_ == 0) {
            done_.notify_all();
        }
    }
    // Blocks until every entered piece of work has left. Never on the main thread of the
    // application; tests and benchmarks use it to wait for background loads.
    void wait() {
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] { return count_ == 0; });
    }
    int count() const {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable done_;
    int count_ = 0;
};

}  // namespace lumetra
