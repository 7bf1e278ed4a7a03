/*
 * Derives a three-way answer from two optional times: when the code appeared and the latest
 * contact since. Hiding the code clears both, so each showing starts afresh.
 */
#include "Pairing/PairingReachability.h"

namespace lumetra {

void PairingReachabilityTracker::noteQRVisible(bool visible, Time now) {
    if (!visible) {
        visibleSince.reset();
        lastContact.reset();
        return;
    }
    // Repeated visible calls keep the first time, so they do not restart the grace period.
    if (!visibleSince) {
        visibleSince = now;
        lastContact.reset();
    }
}

void PairingReachabilityTracker::noteInbound(Time at) {
    if (visibleSince && at >= *visibleSince) {
        lastContact = at;
    }
}

PairingReachability PairingReachabilityTracker::state(Time now) const {
    if (!visibleSince) {
        return PairingReachability::unknown();
    }
    if (lastContact) {
        return PairingReachability::contacted(*lastContact);
    }
    if (std::chrono::duration<double>(now - *visibleSince).count() >= grace) {
        return PairingReachability::noContact(*visibleSince);
    }
    return PairingReachability::unknown();
}

}  // namespace lumetra
