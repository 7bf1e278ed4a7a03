#pragma once

#include "Platform/Runtime/MainQueue.h"
#include "Platform/Process/WakeupEvent.h"

#include <functional>
#include <memory>
#include <mutex>

namespace lumetra {

class SerialQueue;
class SleepWakeMonitor;

// What the camera receiver holds to hear of network changes.
class NetworkChangeSource {
public:
    virtual ~NetworkChangeSource() = default;
    // The callback runs on the main thread after every change. Called once.
    virtual void start(std::function<void()> onChange) = 0;
};

// Network changes from the kernel's rtnetlink notifications (links, addresses, routes). A burst
// of notifications counts as one change once it has been quiet for settleSeconds, and only when
// the interface addresses or the default route differ from what was last reported. Like a path
// monitor it reports the current path once at start, and it reports every wake from sleep. The
// listener thread is the serial queue "lumetra.network.path"; callbacks are posted to the main
// queue.
class SystemNetworkChangeSource final : public NetworkChangeSource {
public:
    static constexpr double settleSeconds = 0.2;

    // stop ends the listener; without it no listener runs (nothing could end it), and only the
    // report at start and the wakes are given.
    explicit SystemNetworkChangeSource(
        std::shared_ptr<MainQueue> mainQueue = MainQueue::sharedPointer(),
        WakeupEvent stop = WakeupEvent::make());
    ~SystemNetworkChangeSource() override;

    SystemNetworkChangeSource(const SystemNetworkChangeSource&) = delete;
    SystemNetworkChangeSource& operator=(const SystemNetworkChangeSource&) = delete;

    void start(std::function<void()> onChange) override;
    // Ends the listener and the sleep monitor and joins their threads; no callback comes after
    // it, and a later start does nothing. The owner calls it when it goes, however long others
    // hold the source. Main thread; the destructor calls it too.
    void stop();

    // The computer woke from sleep: one callback even when nothing changed. Any thread; the
    // sleep monitor that start makes calls it.
    void notifyWake();

private:
    struct Callback;

    void listen();
    void post();

    std::shared_ptr<MainQueue> mainQueue_;
    std::mutex lock_;
    std::shared_ptr<Callback> callback_;
    bool stopped_ = false;
    int netlink_ = -1;
    WakeupEvent stop_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<SleepWakeMonitor> wakeObserver_;
};

}  // namespace lumetra
