#pragma once

#include <functional>
#include <set>
#include <string>

namespace lumetra {

class EventLog;

// The browser guests that must scan the pairing code again: the web guests in the room and,
// once the LAN address moved under them, those that were there, until each joins again or the
// operator dismisses the request. Main thread only.
class WebGuestRescan {
public:
    using IdentitySet = std::set<std::string, std::less<>>;

    // signalChanges runs before the count that must rescan changes.
    WebGuestRescan(EventLog& eventLog, std::function<void()> signalChanges);
    WebGuestRescan(const WebGuestRescan&) = delete;
    WebGuestRescan& operator=(const WebGuestRescan&) = delete;

    // A web guest joined (it no longer needs to rescan) or left the room.
    void notePresence(const std::string& identity, bool connected);
    // The LAN address moved from one to the other: every web guest in the room must rescan.
    void addressMoved(const std::string& from, const std::string& to);
    // The operator dismissed the request.
    void clear();
    // Nobody is in the room any more (the receiver paused); who must rescan stays.
    void forgetConnected() { connected_.clear(); }

    int mustRescan() const { return int(awaiting_.size()); }
    const IdentitySet& awaiting() const { return awaiting_; }
    const IdentitySet& connected() const { return connected_; }

private:
    EventLog& eventLog_;
    std::function<void()> signalChanges_;
    IdentitySet connected_;
    IdentitySet awaiting_;
};

}  // namespace lumetra
