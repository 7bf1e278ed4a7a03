/*
 * Folds bursts of change signals into one posted call: a signal runs schedule(), which sets a
 * shared flag, and the posted task clears the flag and refreshes.
 */
#include "UI/Kit/CoalescedRefresh.h"

#include "Platform/Runtime/MainQueue.h"

namespace lumetra {

CoalescedRefresh::CoalescedRefresh(MainQueue& queue, const std::vector<ObservableObject*>& observed,
                                   std::function<void()> refresh)
    : queue_(queue), refresh_(std::move(refresh)) {
    for (ObservableObject* object : observed) {
        if (object) {
            subscriptions_.push_back(object->objectWillChange().connect([this] { schedule(); }));
        }
    }
}

void CoalescedRefresh::schedule() {
    if (*pending_)
        return;
    *pending_ = true;
    // The weak pointer tells a task that outlives this object to return before touching a member.
    queue_.post([this, pending = std::weak_ptr<bool>(pending_)] {
        auto alive = pending.lock();
        if (!alive)
            return;
        *alive = false;
        // The flag is already down, so a change made during the refresh posts another one.
        refresh_();
    });
}

}  // namespace lumetra
