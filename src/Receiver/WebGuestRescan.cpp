/*
 * Keeps the guests connected now apart from those still owed a rescan. An address move adds the
 * first set to the second; joining again or clear takes guests out.
 */
#include "Receiver/WebGuestRescan.h"

#include "Diagnostics/EventLog.h"

namespace lumetra {

WebGuestRescan::WebGuestRescan(EventLog& eventLog, std::function<void()> signalChanges)
    : eventLog_(eventLog), signalChanges_(std::move(signalChanges)) {}

void WebGuestRescan::notePresence(const std::string& identity, bool connected) {
    if (!connected) {
        // awaiting_ is left as it is: a guest who drops out after the move must still rescan.
        connected_.erase(identity);
        return;
    }
    connected_.insert(identity);
    if (awaiting_.contains(identity)) {
        signalChanges_();
        awaiting_.erase(identity);
    }
}

void WebGuestRescan::addressMoved(const std::string& from, const std::string& to) {
    if (connected_.empty()) {
        return;
    }
    signalChanges_();
    // Guests still waiting from an earlier move stay, and each counts once.
    awaiting_.insert(connected_.begin(), connected_.end());
    eventLog_.record("network", "LAN address changed " + from + "\u2192" + to + "; " +
                                    std::to_string(mustRescan()) + " web guests must rescan");
}

void WebGuestRescan::clear() {
    if (awaiting_.empty()) {
        return;
    }
    signalChanges_();
    awaiting_.clear();
}

}  // namespace lumetra
