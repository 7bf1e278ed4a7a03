/*
 * Adapts LiveKitReceiver to the PreviewReceiver interface, so that preview code can work without
 * knowing the room receiver's type.
 */
#pragma once

#include "Room/PreviewReceiver.h"

#include <memory>

namespace lumetra {

// A forward declaration is enough for the shared pointer below and keeps the large receiver header
// out of this one.
class LiveKitReceiver;

// The preview's view of the room receiver. Main thread.
class LiveKitPreviewReceiver final : public PreviewReceiver {
public:
    explicit LiveKitPreviewReceiver(std::shared_ptr<LiveKitReceiver> receiver);

    // Returned by reference; copy the set to keep it beyond a change.
    const IdentitySet& connectedIdentities() const override;
    bool hasProgramSignal() const override;
    std::optional<std::string> activeCameraDisplayName() const override;
    std::vector<CameraDepartureTracker::Departure> cameraDepartureChips() const override;
    int webGuestsMustRescan() const override;
    bool pinnedInterfaceMissing() const override;
    PairingReachability pairingReachability() const override;
    bool isPaused() const override;
    void dismissDeparture(const std::string& identity) override;
    void dismissWebGuestRescan() override;
    std::string previewPlaceholder(bool qrVisible) const override;
    std::vector<std::string> slotCandidates(const CompositionSlot& slot) const override;

private:
    // Shared ownership keeps the receiver alive as long as this adapter.
    std::shared_ptr<LiveKitReceiver> receiver_;
};

}  // namespace lumetra
