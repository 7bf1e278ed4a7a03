#pragma once

#include <functional>
#include <utility>

namespace lumetra {

// Runs its cancel action once: on cancel(), on reassignment, or when destroyed. Move only.
// Timers and signal connections hand one out.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Cancellable(Cancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() {
        if (cancel_) {
            auto cancel = std::exchange(cancel_, {});
            cancel();
        }
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

    // The names signal connections use.
    void reset() { cancel(); }
    bool isConnected() const { return isActive(); }

private:
    std::function<void()> cancel_;
};

// A scheduled timer; cancelled when the handle goes.
using TimerHandle = Cancellable;
// A signal connection; disconnected when the subscription goes.
using Subscription = Cancellable;

}  // namespace lumetra
