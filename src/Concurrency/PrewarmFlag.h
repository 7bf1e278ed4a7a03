#pragma once

#include <mutex>

namespace lumetra {

// Set once a kernel-holding type's process-wide kernel is compiled. Thread safe.
class PrewarmFlag {
public:
    void markDone() {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    bool isDone() const {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    mutable std::mutex lock_;
    bool done_ = false;
};

}  // namespace lumetra
