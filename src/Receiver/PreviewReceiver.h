#pragma once

#include "CameraBookkeeping/CameraDepartureTracker.h"
#include "Pairing/PairingReachability.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

struct CompositionSlot;

// What the live preview reads and calls of the receiver beyond CameraReceiver and
// ShowReceiver: the operator chips' facts and actions, the placeholder's hint, the camera on
// air and the composition slots' candidates. Main thread.
class PreviewReceiver {
public:
    using IdentitySet = std::set<std::string, std::less<>>;

    virtual ~PreviewReceiver() = default;

    virtual const IdentitySet& connectedIdentities() const = 0;
    virtual bool hasProgramSignal() const = 0;
    virtual std::optional<std::string> activeCameraDisplayName() const = 0;
    // Oldest first.
    virtual std::vector<CameraDepartureTracker::Departure> cameraDepartureChips() const = 0;
    virtual int webGuestsMustRescan() const = 0;
    virtual bool pinnedInterfaceMissing() const = 0;
    virtual PairingReachability pairingReachability() const = 0;
    // The operator paused the receiver: the placeholder withholds the QR code.
    virtual bool isPaused() const = 0;
    virtual void dismissDeparture(const std::string& identity) = 0;
    virtual void dismissWebGuestRescan() = 0;
    virtual std::string previewPlaceholder(bool qrVisible) const = 0;
    // The identities that could fill the slot, in the receiver's order.
    virtual std::vector<std::string> slotCandidates(const CompositionSlot& slot) const = 0;
};

// The neutral receiver: no camera, no departures, no guests, reachability unknown.
class NeutralPreviewReceiver final : public PreviewReceiver {
public:
    const IdentitySet& connectedIdentities() const override { return none_; }
    bool hasProgramSignal() const override { return false; }
    std::optional<std::string> activeCameraDisplayName() const override { return std::nullopt; }
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips() const override {
        return {};
    }
    int webGuestsMustRescan() const override { return 0; }
    bool pinnedInterfaceMissing() const override { return false; }
    PairingReachability pairingReachability() const override { return {}; }
    bool isPaused() const override { return false; }
    void dismissDeparture(const std::string&) override {}
    void dismissWebGuestRescan() override {}
    std::string previewPlaceholder(bool qrVisible) const override {
        return qrVisible ? "Scan the code with a phone to add a camera"
                         : "No cameras paired yet \u2014 open the Cameras card to add one.";
    }
    std::vector<std::string> slotCandidates(const CompositionSlot&) const override { return {}; }

private:
    IdentitySet none_;
};

}  // namespace lumetra
