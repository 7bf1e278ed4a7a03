#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Runtime/MainQueue.h"
#include "Receiver/PairingCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumetra {

class WebJoinSecret;

// What the pairing card offers: the pairing code (issued and taken through PairingCodes), the
// link that carries it with its QR image and the port it names, the browser link's join secret,
// and the refresh that is due before the code expires. Main thread only.
class PairingQR {
public:
    static constexpr int imageSize = 320;

    // What a link names; none: no link (no network or no certificate yet).
    struct LinkTarget {
        std::string lanIP;
        std::uint16_t port = 0;
        std::string fingerprint;
        std::optional<std::string> spki;
    };

    // refreshDue runs when the next code is due; the owner refreshes then.
    PairingQR(std::shared_ptr<MainQueue> mainQueue, std::function<void()> refreshDue);
    PairingQR(const PairingQR&) = delete;
    PairingQR& operator=(const PairingQR&) = delete;

    // A new code with its link and image, the join secret made at the first refresh and
    // rotated when asked (the old one refused at once when revoking), the refresh re-armed.
    // now: monotonic seconds.
    void refresh(double now, const std::optional<LinkTarget>& target, bool rotateSecret,
                 bool revokingSecret);
    // The "/pair" decision on the code (PairingCodes::take).
    PairingCodes::Match take(const std::string& code, double now) { return codes_.take(code, now); }
    // The refresh is not armed and the code expires at that time (tests).
    void expireForTesting(double at);

    const std::string& code() const { return code_; }
    const std::optional<std::string>& url() const { return url_; }
    const std::optional<Bitmap>& image() const { return image_; }
    // The port of the last link made.
    std::uint16_t port() const { return port_; }
    // The web-camera server checks browsers against the box; none before the first refresh.
    const std::shared_ptr<WebJoinSecret>& joinSecretBox() const { return joinSecretBox_; }
    const std::string& joinSecret() const { return joinSecret_; }
    bool refreshArmed() const { return refreshTimer_.has_value(); }

private:
    std::shared_ptr<MainQueue> mainQueue_;
    std::function<void()> refreshDue_;
    std::string code_;
    double expiresAt_ = -1e300;
    // After the code and its expiry, which it is handed.
    PairingCodes codes_{code_, expiresAt_};
    std::shared_ptr<WebJoinSecret> joinSecretBox_;
    std::string joinSecret_;
    std::optional<TimerHandle> refreshTimer_;
    std::uint16_t port_ = 0;
    std::optional<std::string> url_;
    std::optional<Bitmap> image_;
    // Held weakly by the refresh, which does nothing once the offer is gone.
    std::shared_ptr<PairingQR*> alive_ = std::make_shared<PairingQR*>(this);
};

}  // namespace lumetra
