#pragma once

#include <functional>

namespace lumetra {

// Runs one operation after a delay, off the main thread. Scheduling replaces the operation
// waiting; a replaced or cancelled operation never runs late. Thread safe.
class PersistenceScheduler {
public:
    using Operation = std::function<void()>;

    virtual ~PersistenceScheduler() = default;

    // No wait when the delay is not positive.
    virtual void schedule(double afterSeconds, Operation operation) = 0;
    virtual void cancelPending() = 0;
};

}  // namespace lumetra
