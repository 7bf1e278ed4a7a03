#pragma once

#include "Platform/Image/Bitmap.h"
#include "UI/Pairing/PairingFacts.h"

namespace lumetra {

class ObservableObject;

// What the pairing views read and call of the receiver. Main thread.
class PairingSource {
public:
    virtual ~PairingSource() = default;

    virtual PairingFacts facts() const = 0;
    // The companion app's pairing code; null until made.
    virtual const Bitmap* pairingQR() const = 0;
    // A pairing code came on screen (true) or left it (false).
    virtual void noteQRVisible(bool visible) = 0;
    // Retry: the web-camera server's preparation again.
    virtual void retryWebCamera() = 0;
    // Rescan: the operator saw that the network changed.
    virtual void acknowledgeNetworkChange() = 0;
    // Announces every change of what facts() and pairingQR() read.
    virtual ObservableObject& changes() = 0;
};

}  // namespace lumetra
