/*
 * Keeps the pairing offer consistent: refresh replaces the code, link, image and timer in one
 * pass. The timer only calls refreshDue_, so the offer renews when the owner calls refresh again.
 */
#include "Receiver/PairingQR.h"

#include "Pairing/QRGenerator.h"
#include "Pairing/WebJoinSecret.h"

namespace lumetra {

PairingQR::PairingQR(std::shared_ptr<MainQueue> mainQueue, std::function<void()> refreshDue)
    : mainQueue_(std::move(mainQueue)), refreshDue_(std::move(refreshDue)) {}

void PairingQR::refresh(double now, const std::optional<LinkTarget>& target, bool rotateSecret,
                        bool revokingSecret) {
    // Comes before the link is built, because codes_ writes the new code into code_ by reference.
    codes_.issue(now);
    // The box is created once and rotated in place, so holders of the shared pointer keep the same
    // object.
    if (!joinSecretBox_) {
        joinSecretBox_ = std::make_shared<WebJoinSecret>();
        joinSecret_ = joinSecretBox_->value();
    }
    if (rotateSecret) {
        joinSecret_ = joinSecretBox_->rotate(revokingSecret);
    }
    std::optional<std::string> link;
    if (target) {
        link = PairingCodes::link(target->lanIP, target->port, code_, target->fingerprint,
                                  target->spki);
    }
    if (link) {
        url_ = link;
        port_ = target->port;
        image_ = QRGenerator::make(*link, imageSize);
    } else {
        // Clears the old link and image, which carry a replaced code; port_ keeps its last value.
        url_.reset();
        image_.reset();
    }
    refreshTimer_.reset();
    refreshTimer_ = mainQueue_->scheduleOnce(codes_.refreshDelay(now),
                                             [weak = std::weak_ptr<PairingQR*>(alive_)] {
                                                 if (const auto alive = weak.lock()) {
                                                     (*alive)->refreshDue_();
                                                 }
                                             });
}

void PairingQR::expireForTesting(double at) {
    refreshTimer_.reset();
    expiresAt_ = at;
}

}  // namespace lumetra
