#pragma once

#include "Platform/Net/NetError.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/MainQueue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

// Binds a listener whose port another process still holds at launch (a media server that an
// earlier run left behind holds it until the supervision has reaped it): a bind that finds the
// address in use is tried again after 0.25 s, each wait twice the last up to 4 s, 20 times, on
// the main queue's timers. Any other error ends the tries at once. Main thread.
class BusyPortRetry {
public:
    static constexpr double firstDelay = 0.25;
    static constexpr double longestDelay = 4;
    static constexpr int retryLimit = 20;

    using Bind = std::function<std::expected<void, NetError>()>;

    // Binds at once; onChange runs after a retry that ended the wait (bound or given up).
    BusyPortRetry(std::shared_ptr<MainQueue> queue, Bind bind, std::function<void()> onChange);
    BusyPortRetry(const BusyPortRetry&) = delete;
    BusyPortRetry& operator=(const BusyPortRetry&) = delete;

    // A retry is scheduled.
    bool waiting() const { return waiting_; }
    // The error of the last bind once the tries ended without one; none when bound or waiting.
    const std::optional<NetError>& failure() const { return failure_; }
    int retries() const { return retries_; }

private:
    void attempt();

    std::shared_ptr<MainQueue> queue_;
    Bind bind_;
    std::function<void()> onChange_;
    std::optional<NetError> failure_;
    double delay_ = firstDelay;
    int retries_ = 0;
    bool waiting_ = false;
    TimerHandle timer_;
};

}  // namespace lumetra
