#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumetra {

// The pairing card's pure decisions about the web-camera server: its status sentence, the
// short form of the certificate fingerprint, and whether the browser code can be shown.
struct WebCameraQRPresenter {
    struct QRAvailability {
        enum class Kind { unavailable, noNetwork, waiting, ready };
        Kind kind = Kind::waiting;
        // Only for unavailable.
        std::string reason;
        bool operator==(const QRAvailability&) const = default;
    };

    static std::string statusLabel(bool isRunning, bool tlsActive,
                                   const std::optional<std::string>& tlsFailure);
    // 4 pairs, an ellipsis and 4 pairs; a text of fewer than 9 parts as it stands.
    static std::string shortFingerprint(std::string_view fingerprint);
};

}  // namespace lumetra
