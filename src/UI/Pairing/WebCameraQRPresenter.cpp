/*
 * Words the web-camera server's state as one status sentence and shortens a certificate
 * fingerprint for display; both functions work from their arguments alone.
 */
#include "UI/Pairing/WebCameraQRPresenter.h"

#include <algorithm>
#include <vector>

namespace lumetra {

std::string WebCameraQRPresenter::statusLabel(bool isRunning, bool tlsActive,
                                              const std::optional<std::string>& tlsFailure) {
    // A TLS failure is tested first, so its text is shown whether or not isRunning is set.
    if (tlsFailure) {
        return "Web camera server is down \u2014 TLS setup failed (" + *tlsFailure + "); retrying";
    }
    if (!isRunning) {
        return "Web camera server is off";
    }
    if (tlsActive) {
        return "Web camera server on \u2014 encrypted (https, self-signed), reachable from any "
               "phone on the LAN";
    }
    return "Web camera server on \u2014 local only (http), no TLS identity available";
}

std::string WebCameraQRPresenter::shortFingerprint(std::string_view fingerprint) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= fingerprint.size()) {
        // Without a further colon find returns npos, which min turns into the text's end; start
        // then passes size and the loop stops. Empty parts are dropped.
        const auto end = std::min(fingerprint.find(':', start), fingerprint.size());
        if (end > start) {
            parts.push_back(fingerprint.substr(start, end - start));
        }
        start = end + 1;
    }
    // Below 9 parts the two groups of four would overlap or hide nothing.
    if (parts.size() < 9) {
        return std::string(fingerprint);
    }
    const auto join = [&](std::size_t from) {
        std::string text;
        for (std::size_t i = from; i < from + 4; ++i) {
            text += (i == from ? "" : ":") + std::string(parts[i]);
        }
        return text;
    };
    return join(0) + "\u2026" + join(parts.size() - 4);
}

}  // namespace lumetra
