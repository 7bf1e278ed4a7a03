#pragma once

#include "MediaServer/ServerCredentials.h"
#include "Pairing/PairingRenewal.h"
#include "Platform/Runtime/Clocks.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/RejoinEviction.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class EventLog;
class PairedDevicesStore;
class RoomParticipantRemoving;

// The room's tokens: the receiver's own and a phone's at pairing (7 days, data always granted,
// the room claim the current room name, a phone's carrying its token generation), and a paired
// phone's renewal (verified with a 10 s leeway, this room, a "camera-" identity natively issued
// and not blocked, a generation not yet retired by an earlier renewal), which for a re-joining
// phone with a recorded session first evicts that session from the room. What the tokens are
// made of is read, at each call, where the receiver keeps it. Main thread only.
class RoomTokens {
public:
    struct Sources {
        const std::shared_ptr<PairedDevicesStore>& store;
        const std::string& roomName;
        const std::function<ServerCredentials()>& credentials;
        const WallClock& wallClock;
        // The web-camera certificate's pins, handed back with a renewal.
        const std::optional<std::string>& fingerprint;
        const std::optional<std::string>& spki;
        // The session each participant joined with, and who removes one from the room.
        const std::map<std::string, std::string>& sessions;
        const std::shared_ptr<RoomParticipantRemoving>& roomAdmin;
    };

    RoomTokens(Sources sources, std::shared_ptr<MainQueue> mainQueue, EventLog& eventLog);
    RoomTokens(const RoomTokens&) = delete;
    RoomTokens& operator=(const RoomTokens&) = delete;

    std::string mint(const std::string& identity, bool canPublish, bool canSubscribe) const;
    // A paired phone's current token to a fresh one of the next generation, or the refusal.
    PairingRenewal::Result renew(const std::string& bearer) const;
    // Renews and, for a re-joining phone with a recorded session, first evicts that session
    // (at most about 2 s); the answer is the renewal whatever the eviction did.
    void renewEvictingStale(const std::string& bearer, bool rejoin,
                            std::function<void(PairingRenewal::Result)> completion);

    // The eviction's poll pacing and its watchdog; the main queue's timers unless set.
    RejoinEviction::Sleep evictionSleep;
    RejoinEviction::Now evictionNow;

private:
    Sources sources_;
    std::shared_ptr<MainQueue> mainQueue_;
    EventLog& eventLog_;
};

}  // namespace lumetra
