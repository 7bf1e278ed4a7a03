#pragma once

#include "Pairing/PairingReachability.h"
#include "Platform/Runtime/Clocks.h"

#include <chrono>
#include <functional>
#include <memory>

namespace lumetra {

// Whether a phone reached this computer while a pairing QR code was on screen: how many cards
// show a code, the period they make (from the first code shown to the last one gone) and the
// contacts within it, and the published state. The state is written into the receiver's own
// value, read on the receiver's wall clock, and the grace check runs on its scheduler; none:
// no check. Main thread only.
class PairingReachabilityWatch {
public:
    using Scheduler = std::function<void(double seconds, std::function<void()>)>;

    // signalChanges runs before the published state changes.
    PairingReachabilityWatch(PairingReachability& published, const WallClock& clock,
                             const Scheduler& scheduler, std::function<void()> signalChanges);
    PairingReachabilityWatch(const PairingReachabilityWatch&) = delete;
    PairingReachabilityWatch& operator=(const PairingReachabilityWatch&) = delete;

    // A code came on screen or left it. The first one of a period arms one check after the
    // grace, which says nothing once that period has ended.
    void noteQRVisible(bool visible);
    // The web-camera server saw an inbound connection at that time.
    void noteInbound(std::chrono::system_clock::time_point at);
    // Publishes the state as of now.
    void publish();
    int visibleSurfaces() const { return visibleSurfaces_; }

private:
    std::chrono::system_clock::time_point now() const;

    PairingReachability& published_;
    const WallClock& clock_;
    const Scheduler& scheduler_;
    std::function<void()> signalChanges_;
    int visibleSurfaces_ = 0;
    PairingReachabilityTracker tracker_;
    // Held weakly by a pending check, which does nothing once the watch is gone.
    std::shared_ptr<PairingReachabilityWatch*> alive_ =
        std::make_shared<PairingReachabilityWatch*>(this);
};

}  // namespace lumetra
