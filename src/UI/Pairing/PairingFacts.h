#pragma once

#include "Pairing/PairingReachability.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// One reading of what the pairing views show of the receiver and its web-camera server.
struct PairingFacts {
    bool hasNetwork = true;
    std::string lanIP = "\u2014";
    std::string roomName;
    std::string pendingSlotIdentity;
    PairingReachability reachability;
    std::string webJoinSecret;
    bool networkChangedHint = false;
    // The TLS resolution's failure, as the receiver publishes it.
    std::optional<std::string> tlsFailure;
    std::optional<std::string> certificateFingerprint;
    bool allowsPlainHTTP = false;
    bool hasServer = false;
    bool serverHasIdentity = false;
    std::uint16_t port = 8443;
    // The server exists and its listener exists.
    bool isRunning = false;
    bool listenerReady = false;
    std::optional<std::string> startFailureReason;
    bool operator==(const PairingFacts&) const = default;
};

}  // namespace lumetra
