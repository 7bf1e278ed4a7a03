#pragma once

#include "UI/Pairing/PairingSource.h"

#include <memory>

namespace lumetra {

class RoomReceiver;

// The pairing views' reading of the room receiver. Main thread.
class RoomPairingSource final : public PairingSource {
public:
    explicit RoomPairingSource(std::shared_ptr<RoomReceiver> receiver);

    PairingFacts facts() const override;
    const Bitmap* pairingQR() const override;
    void noteQRVisible(bool visible) override;
    void retryWebCamera() override;
    void acknowledgeNetworkChange() override;
    ObservableObject& changes() override;

private:
    std::shared_ptr<RoomReceiver> receiver_;
};

}  // namespace lumetra
