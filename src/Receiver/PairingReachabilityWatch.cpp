/*
 * Turns cards appearing and leaving, and inbound contacts, into one published state. Events go to
 * the tracker first, then publish evaluates it at the current time and signals only on a
 * difference. The clock and scheduler are held by reference, so both must outlive the watch.
 */
#include "Receiver/PairingReachabilityWatch.h"

#include <algorithm>
#include <utility>

namespace lumetra {

PairingReachabilityWatch::PairingReachabilityWatch(PairingReachability& published,
                                                   const WallClock& clock,
                                                   const Scheduler& scheduler,
                                                   std::function<void()> signalChanges)
    : published_(published),
      clock_(clock),
      scheduler_(scheduler),
      signalChanges_(std::move(signalChanges)) {}

std::chrono::system_clock::time_point PairingReachabilityWatch::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void PairingReachabilityWatch::noteQRVisible(bool visible) {
    const auto at = now();
    const int old = visibleSurfaces_;
    // Clamped so that an unmatched hide cannot make the count negative and swallow the next show.
    visibleSurfaces_ = visible ? old + 1 : std::max(old - 1, 0);
    // Going from one card to two, or back, stays within the same period and is not passed to the
    // tracker.
    if ((old > 0) != (visibleSurfaces_ > 0)) {
        tracker_.noteQRVisible(visibleSurfaces_ > 0, at);
    }
    publish();
    // Continues only when the count went from zero to one, so further cards arm no extra check.
    if (old > 0 || visibleSurfaces_ < 1 || !scheduler_) {
        return;
    }
    // A period that ended or began again meanwhile is not the one this check is for.
    scheduler_(tracker_.grace, [weak = std::weak_ptr(alive_), since = tracker_.visibleSince] {
        const auto alive = weak.lock();
        if (alive && (*alive)->tracker_.visibleSince == since) {
            (*alive)->publish();
        }
    });
}

void PairingReachabilityWatch::publish() {
    const auto state = tracker_.state(now());
    if (state != published_) {
        if (signalChanges_) {
            signalChanges_();
        }
        published_ = state;
    }
}

void PairingReachabilityWatch::noteInbound(std::chrono::system_clock::time_point at) {
    tracker_.noteInbound(at);
    publish();
}

}  // namespace lumetra
