/*
 * Answers the preview's questions about the receiver from public fields, so a test sets a field
 * and the next read sees it. The fields are independent: adding a connected identity, for example,
 * sets neither the camera name nor the paired flag. The two dismiss methods write back to the
 * fields, which lets a test check what a click removed.
 */
#pragma once

#include "Compositions/CameraComposition.h"
#include "Receiver/PreviewReceiver.h"

#include <algorithm>
#include <map>

namespace lumetra::testing {

// The room receiver as the preview reads it, with departures, guests and candidates that tests
// set.
struct PreviewReceiverDouble final : PreviewReceiver {
    IdentitySet connected;
    bool signal = false;
    bool paused = false;
    bool paired = false;
    std::optional<std::string> camera;
    std::vector<CameraDepartureTracker::Departure> departures;
    int guests = 0;
    bool pinnedMissing = false;
    PairingReachability reachability;
    // By the slot's name.
    std::map<std::string, std::vector<std::string>> candidates;
    const IdentitySet& connectedIdentities() const override { return connected; }
    bool hasProgramSignal() const override { return signal; }
    std::optional<std::string> activeCameraDisplayName() const override { return camera; }
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips() const override {
        return departures;
    }
    int webGuestsMustRescan() const override { return guests; }
    bool pinnedInterfaceMissing() const override { return pinnedMissing; }
    PairingReachability pairingReachability() const override { return reachability; }
    bool isPaused() const override { return paused; }
    void dismissDeparture(const std::string& identity) override {
        // Removes each departure with this identity and leaves the list alone when there is none.
        std::erase_if(departures, [&](const auto& d) { return d.identity == identity; });
    }
    void dismissWebGuestRescan() override { guests = 0; }
    std::string previewPlaceholder(bool qrVisible) const override {
        // Paused wins over paired when both are set.
        if (paused) {
            return "Paused \u2014 press Resume to re-connect";
        }
        if (paired) {
            return "Waiting for a paired camera to publish\u2026";
        }
        // The remaining case borrows the neutral receiver's text, so the wording is not repeated
        // here.
        return NeutralPreviewReceiver().previewPlaceholder(qrVisible);
    }
    std::vector<std::string> slotCandidates(const CompositionSlot& slot) const override {
        // A lookup with find works on the const map and adds no entry; an unknown slot has no
        // candidates.
        const auto found = candidates.find(slot.name);
        return found == candidates.end() ? std::vector<std::string>{} : found->second;
    }
};

}  // namespace lumetra::testing
