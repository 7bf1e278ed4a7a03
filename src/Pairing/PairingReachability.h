#pragma once

#include "Platform/Text/ISO8601.h"

namespace lumetra {

// Whether a phone reached this computer while the pairing QR code was on screen.
struct PairingReachability {
    enum class Kind { contacted, noContact, unknown };

    Kind kind = Kind::unknown;
    // contacted: when it was reached; noContact: since when the code has shown unanswered.
    WallClockTime date{};

    static PairingReachability contacted(WallClockTime at) { return {Kind::contacted, at}; }
    static PairingReachability noContact(WallClockTime since) { return {Kind::noContact, since}; }
    static PairingReachability unknown() { return {}; }
    bool operator==(const PairingReachability&) const = default;
};

}  // namespace lumetra
