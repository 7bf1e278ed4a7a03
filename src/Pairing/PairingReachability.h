#pragma once

#include <chrono>
#include <optional>

namespace lumetra {

// Whether a phone reached this computer while a pairing QR code was on screen.
struct PairingReachability {
    using Time = std::chrono::system_clock::time_point;
    enum class Kind { unknown, contacted, noContact };

    Kind kind = Kind::unknown;
    // contacted: the last contact; noContact: since when a code has been visible.
    Time at{};

    static PairingReachability unknown() { return {}; }
    static PairingReachability contacted(Time last) { return {Kind::contacted, last}; }
    static PairingReachability noContact(Time since) { return {Kind::noContact, since}; }

    bool operator==(const PairingReachability&) const = default;
};

// One period of QR visibility and the contacts within it.
struct PairingReachabilityTracker {
    using Time = PairingReachability::Time;

    double grace = 45;
    std::optional<Time> visibleSince;
    std::optional<Time> lastContact;

    // A period starts when the first code shows and ends when the last one goes.
    void noteQRVisible(bool visible, Time now);
    // Contacts before the period began are not its own.
    void noteInbound(Time at);
    PairingReachability state(Time now) const;
};

}  // namespace lumetra
