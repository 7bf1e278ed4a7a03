/*
 * Turns a stream of browse events and a timer into a single permission answer. The asynchronous
 * check wires a browser and a time-out to one shared gate, and whichever reports first takes the
 * completion; later reports find it gone. The blocking check is the same run with a promise as its
 * completion.
 */
#include "Pairing/LocalNetworkPermissionProbe.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace lumetra {

std::string_view rawValue(LocalNetworkState state) {
    switch (state) {
        case LocalNetworkState::granted:
            return "granted";
        case LocalNetworkState::denied:
            return "denied";
        case LocalNetworkState::unknown:
            break;
    }
    return "unknown";
}

std::optional<LocalNetworkState> localNetworkStateFromRawValue(std::string_view raw) {
    for (auto state :
         {LocalNetworkState::granted, LocalNetworkState::denied, LocalNetworkState::unknown}) {
        if (raw == rawValue(state))
            return state;
    }
    return std::nullopt;
}

void NWLocalNetworkBrowser::start(std::function<void(LocalNetworkBrowseEvent)> onEvent) {
    running_ = true;
    onEvent(LocalNetworkBrowseEvent::ready);
}

void NWLocalNetworkBrowser::cancel() {
    running_ = false;
}

namespace {
// Delivers one check's result once, and cancels its browser then.
struct OnceGate {
    std::mutex lock;
    std::function<void(LocalNetworkState)> completion;
    std::shared_ptr<LocalNetworkBrowsing> browser;

    // The completion is moved out under the lock, so of two racing callers one gets it and the
    // other returns. Cancelling and completing happen after the lock is released, because either
    // may lead back into resume, and this mutex is not recursive.
    void resume(LocalNetworkState state) {
        std::function<void(LocalNetworkState)> taken;
        std::shared_ptr<LocalNetworkBrowsing> spent;
        {
            std::lock_guard guard(lock);
            taken = std::move(completion);
            completion = nullptr;
            if (taken)
                spent = std::move(browser);
        }
        if (!taken)
            return;
        if (spent)
            spent->cancel();
        taken(state);
    }
};
}  // namespace

void LocalNetworkPermissionProbe::check(std::function<void(LocalNetworkState)> completion) const {
    auto gate = std::make_shared<OnceGate>();
    gate->completion = std::move(completion);
    // Held here too: an event during start may cancel and drop the gate's reference.
    std::shared_ptr<LocalNetworkBrowsing> browser = makeBrowser();
    {
        std::lock_guard guard(gate->lock);
        gate->browser = browser;
    }
    // The time-out holds the gate strongly, which keeps it alive while events can still decide.
    // After a decision the timer still fires, but finds no completion.
    auto timeoutTask = [gate] { gate->resume(LocalNetworkState::unknown); };
    if (scheduleAfter) {
        scheduleAfter(timeout, timeoutTask);
    } else {
        std::thread([gate, seconds = timeout] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            gate->resume(LocalNetworkState::unknown);
        }).detach();
    }
    // A weak reference, since the gate owns the browser and a browser that keeps this callback
    // would otherwise own the gate in turn, a cycle.
    browser->start([weak = std::weak_ptr<OnceGate>(gate)](LocalNetworkBrowseEvent event) {
        auto gate = weak.lock();
        if (!gate)
            return;
        switch (event) {
            case LocalNetworkBrowseEvent::ready:
            case LocalNetworkBrowseEvent::results:
                gate->resume(LocalNetworkState::granted);
                break;
            case LocalNetworkBrowseEvent::policyDenied:
                gate->resume(LocalNetworkState::denied);
                break;
            // Decides nothing; without a later decisive event the time-out answers unknown.
            case LocalNetworkBrowseEvent::other:
                break;
        }
    });
}

LocalNetworkState LocalNetworkPermissionProbe::check() const {
    auto promise = std::make_shared<std::promise<LocalNetworkState>>();
    auto future = promise->get_future();
    // The promise is shared because std::function needs a copyable callable and std::promise can
    // only be moved.
    check([promise](LocalNetworkState state) { promise->set_value(state); });
    return future.get();
}

}  // namespace lumetra
