/*
 * Adapts a room receiver to the interface the preview reads, adding two dismissals that change the
 * receiver's state.
 */
#pragma once

#include "Receiver/PreviewReceiver.h"

#include <memory>

namespace lumetra {

// A forward declaration is enough here, as the header only holds a shared pointer; the .cpp needs
// the full definition.
class RoomReceiver;

// The preview's view of the room receiver. Main thread.
class RoomPreviewReceiver final : public PreviewReceiver {
public:
    explicit RoomPreviewReceiver(std::shared_ptr<RoomReceiver> receiver);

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
    // Must not be null, since the methods dereference it unchecked. Sharing ownership keeps the
    // set returned by connectedIdentities alive as long as this view.
    std::shared_ptr<RoomReceiver> receiver_;
};

}  // namespace lumetra
