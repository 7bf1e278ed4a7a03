/*
 * Runs a small event loop on its own thread that waits on both the bus connection and a stop
 * descriptor. The constructor starts the thread, the subscription is confirmed from inside the
 * loop, and the destructor signals the descriptor and joins. The connection state is shared with
 * waiting callers under a mutex; the callback runs on the loop's thread.
 */
#include "Platform/Desktop/SleepWakeMonitor.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Desktop/SystemBus.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace lumetra {

SleepWakeMonitor::SleepWakeMonitor(std::function<void()> onWake,
                                   std::optional<std::string> busAddress, WakeupEvent stop)
    : onWake_(std::move(onWake)), busAddress_(std::move(busAddress)), stop_(std::move(stop)) {
    // Without a valid descriptor no thread is started, so the state can be set here without the
    // lock.
    if (!stop_.valid()) {
        Log::diagnostics.error("[SleepWake] no stop descriptor, wake from sleep goes unnoticed: {}",
                               std::strerror(stop_.error()));
        state_ = State::failed;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

SleepWakeMonitor::~SleepWakeMonitor() {
    if (thread_.joinable()) {
        // Wakes the poll, which may otherwise have no time limit; without it the join could wait
        // forever.
        stop_.signal();
        thread_.join();
    }
}

// The state is checked under the lock before waiting, so a result that came earlier is not missed.
// On a time-out it is still connecting, which gives false.
bool SleepWakeMonitor::waitUntilListening(double seconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [this] { return state_ != State::connecting; });
    return state_ == State::listening;
}

void SleepWakeMonitor::setState(State state) {
    std::lock_guard guard(mutex_);
    state_ = state;
    changed_.notify_all();
}

void SleepWakeMonitor::run() {
    ::pthread_setname_np(::pthread_self(), "sleep-wake");
    sd_bus* bus = nullptr;
    if (int result = openSystemBus(busAddress_, &bus); result < 0) {
        Log::diagnostics.info("[SleepWake] no system bus, wake from sleep goes unnoticed: {}",
                              std::strerror(-result));
        setState(State::failed);
        return;
    }
    // The signal comes with true before the sleep and false after it, and only the latter counts.
    // sd-bus writes a boolean into an int. A slow onWake_ holds up this loop and with it the
    // destructor.
    auto onSignal = [](sd_bus_message* message, void* self, sd_bus_error*) -> int {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) >= 0 && !sleeping) {
            static_cast<SleepWakeMonitor*>(self)->onWake_();
        }
        return 0;
    };
    auto onInstalled = [](sd_bus_message* reply, void* self, sd_bus_error*) -> int {
        const bool failed = sd_bus_message_is_method_error(reply, nullptr) != 0;
        static_cast<SleepWakeMonitor*>(self)->setState(failed ? State::failed : State::listening);
        return 0;
    };
    // Only logind's own signal counts: the sender is matched against the name's owner.
    sd_bus_slot* slot = nullptr;
    // Returns before the bus has answered; onInstalled is called later, from sd_bus_process in the
    // loop below.
    if (int result = sd_bus_match_signal_async(
            bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "PrepareForSleep", onSignal, onInstalled, this);
        result < 0) {
        Log::diagnostics.error("[SleepWake] cannot subscribe to sleep notifications: {}",
                               std::strerror(-result));
        setState(State::failed);
        sd_bus_flush_close_unref(bus);
        return;
    }
    while (true) {
        int processed;
        // Must run until nothing is left before polling: messages sd-bus has already read into
        // memory do not make the socket readable again.
        while ((processed = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (processed < 0) {
            Log::diagnostics.error("[SleepWake] lost the bus: {}", std::strerror(-processed));
            break;
        }
        // Asked anew on each pass, since sd-bus also wants to write while it has output waiting.
        const int events = sd_bus_get_events(bus);
        if (events < 0) {
            break;
        }
        std::array<pollfd, 2> fds{pollfd{sd_bus_get_fd(bus), static_cast<short>(events), 0},
                                  pollfd{stop_.fd(), POLLIN, 0}};
        std::uint64_t timeoutUs = 0;
        int timeoutMs = -1;
        // sd-bus gives an absolute time on the monotonic clock, and poll wants milliseconds from
        // now. The division rounds up: 1500 µs left becomes 2 ms, where 1 ms would wake too early.
        // A time already past gives 0, and no deadline leaves -1, which waits without limit.
        if (sd_bus_get_timeout(bus, &timeoutUs) > 0 && timeoutUs != UINT64_MAX) {
            const auto nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            const auto remaining = static_cast<std::int64_t>(timeoutUs) - nowUs;
            timeoutMs = remaining <= 0 ? 0 : static_cast<int>((remaining + 999) / 1000);
        }
        // An interrupted poll is no failure: revents is still 0 from the setup above, so the loop
        // just goes round again.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
    }
    // Drops the subscription, whose callbacks point at this object, while the connection still
    // exists.
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
}

}  // namespace lumetra
