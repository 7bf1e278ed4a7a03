#pragma once

#include "Platform/Process/WakeupEvent.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumetra {

// Reports the end of a system sleep: logind's PrepareForSleep(false) on the system bus. The
// connection and the handler live on the monitor's own thread; nothing blocks the thread that
// makes the monitor. Without a bus (no logind, a container) it stays silent; without a stop
// descriptor the thread is not started at all, since nothing could end it.
class SleepWakeMonitor {
public:
    // busAddress: a D-Bus address to use instead of the system bus (tests run a private bus).
    explicit SleepWakeMonitor(std::function<void()> onWake,
                              std::optional<std::string> busAddress = std::nullopt,
                              WakeupEvent stop = WakeupEvent::make());
    ~SleepWakeMonitor();

    SleepWakeMonitor(const SleepWakeMonitor&) = delete;
    SleepWakeMonitor& operator=(const SleepWakeMonitor&) = delete;

    // Waits until the bus has confirmed the subscription; false when it failed or the time ran
    // out. For tests.
    bool waitUntilListening(double seconds);

private:
    enum class State { connecting, listening, failed };

    void run();
    void setState(State state);

    std::function<void()> onWake_;
    std::optional<std::string> busAddress_;
    WakeupEvent stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::connecting;
    std::thread thread_;
};

}  // namespace lumetra
