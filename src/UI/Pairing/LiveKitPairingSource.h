#pragma once

#include "UI/Pairing/PairingSource.h"

#include <memory>

namespace lumetra {

class LiveKitReceiver;

// The pairing views' reading of the room receiver. Main thread.
class LiveKitPairingSource final : public PairingSource {
public:
    explicit LiveKitPairingSource(std::shared_ptr<LiveKitReceiver> receiver);

    PairingFacts facts() const override;
    const Bitmap* pairingQR() const override;
    void noteQRVisible(bool visible) override;
    void retryWebCamera() override;
    void acknowledgeNetworkChange() override;
    ObservableObject& changes() override;

private:
    std::shared_ptr<LiveKitReceiver> receiver_;
};

}  // namespace lumetra
