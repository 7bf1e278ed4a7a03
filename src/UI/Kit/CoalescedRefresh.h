#pragma once

#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumetra {

class MainQueue;

// Calls refresh once on the main queue after any number of changes of the observed objects:
// objectWillChange fires before the value is stored, so the model is read on the next turn.
// The show menu and the header refresh through it. Nothing runs once this is destroyed. Main
// thread.
class CoalescedRefresh {
public:
    CoalescedRefresh(MainQueue& queue, const std::vector<ObservableObject*>& observed,
                     std::function<void()> refresh);

    // Posts the refresh unless one is pending: for changes the observed objects do not announce.
    void schedule();
    bool isPending() const { return *pending_; }

private:
    MainQueue& queue_;
    std::function<void()> refresh_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
    std::vector<Subscription> subscriptions_;
};

}  // namespace lumetra
