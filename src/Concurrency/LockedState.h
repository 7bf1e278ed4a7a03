#pragma once

#include <mutex>
#include <utility>

namespace lumetra {

// A value shared between threads. Users read or change it only inside withLock, keep the
// critical section short and never call out of it. Thread safe.
template <typename T>
class LockedState {
public:
    LockedState() = default;
    explicit LockedState(T initial) : storage_(std::move(initial)) {}

    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    template <typename F>
    decltype(auto) withLock(F&& body) {
        std::lock_guard guard(lock_);
        return std::forward<F>(body)(storage_);
    }

    template <typename F>
    decltype(auto) withLock(F&& body) const {
        std::lock_guard guard(lock_);
        return std::forward<F>(body)(storage_);
    }

    T get() const {
        std::lock_guard guard(lock_);
        return storage_;
    }

    void set(T value) {
        std::lock_guard guard(lock_);
        storage_ = std::move(value);
    }

private:
    T storage_{};
    mutable std::mutex lock_;
};

}  // namespace lumetra
