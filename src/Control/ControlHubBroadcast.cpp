// The state broadcast of ControlHub: changed paths reported by the commands or found by
// comparing the live state with the last one broadcast, sent as "state.changed" at most once
// per 1/30 s, panic at once.
#include "Control/ControlHub.h"
#include "LiveStack/StylePipeline.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace lumetra {

void ControlHub::mergePendingChangedPaths(std::span<const std::string_view> paths) {
    for (const std::string_view path : paths) {
        if (std::find(pendingChangedPaths_.begin(), pendingChangedPaths_.end(), path) ==
            pendingChangedPaths_.end()) {
            pendingChangedPaths_.emplace_back(path);
        }
    }
}

void ControlHub::emitStateChanged(std::span<const std::string_view> paths) {
    mergePendingChangedPaths(paths);
    const double now = clock_();
    if (lastStateChangedEmitAt_ && now - *lastStateChangedEmitAt_ < stateChangedInterval) {
        scheduleTrailingStateChangedFlushIfNeeded(*lastStateChangedEmitAt_);
        return;
    }
    flushStateChanged(now, false);
}

void ControlHub::scheduleTrailingStateChangedFlushIfNeeded(double windowStart) {
    if (trailingStateChangedFlush_.isActive()) {
        return;
    }
    const double delay = std::max(0.0, stateChangedInterval - (clock_() - windowStart));
    trailingStateChangedFlush_ = mainQueue_->scheduleOnce(delay, [weak = weak_from_this()] {
        auto hub = weak.lock();
        if (!hub) {
            return;
        }
        // The handle's task is this one: dropping it now cancels nothing left to run.
        hub->trailingStateChangedFlush_ = TimerHandle();
        if (!hub->pendingChangedPaths_.empty()) {
            hub->flushStateChanged(hub->clock_(), false);
        }
    });
}

void ControlHub::flushStateChanged(double at, bool priority) {
    trailingStateChangedFlush_.cancel();
    std::vector<std::string> changed = std::exchange(pendingChangedPaths_, {});
    lastStateChangedEmitAt_ = at;
    const StateSnapshot snapshot = registry_.snapshotState();
    lastPublished_ = ControlPublishedState::of(snapshot);
    broadcaster_.publish(
        ControlEvent::StateChanged{1, stateDictionary(snapshot), std::move(changed)},
        SubscriptionTopic::stateChanged, priority);
}

void ControlHub::observeStateForBroadcast() {
    auto post = [weak = weak_from_this()] {
        if (auto hub = weak.lock()) {
            hub->postStateComparison();
        }
    };
    stateObservation_ = pipeline_.objectWillChange().connect(post);
    renderScaleObservation_ = pipeline_.renderScaleController().objectWillChange().connect(post);
    receiverObservation_ = receiver_.activeCameraChanges().connect(post);
}

void ControlHub::postStateComparison() {
    // Never inline: a notification may come in the middle of a command. One comparison
    // waiting reads every change made before it runs.
    if (comparisonPosted_) {
        return;
    }
    comparisonPosted_ = true;
    mainQueue_->post(weak_from_this(), [](ControlHub& hub) {
        hub.comparisonPosted_ = false;
        hub.compareStateAndEmit();
    });
}

void ControlHub::compareStateAndEmit() {
    const ControlPublishedState fresh = ControlPublishedState::of(registry_.snapshotState());
    if (fresh == lastPublished_) {
        return;
    }
    const auto paths = fresh.changedPaths(lastPublished_);
    emitStateChanged(paths);
}

}  // namespace lumetra
