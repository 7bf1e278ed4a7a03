/*
 * Derives all the card's content from one PairingFacts value, with no state of its own.
 * qrAvailability ranks the conditions that block the web code, and tile combines that result with
 * the mode and the presence of an image. The address, status and fingerprint helpers feed the
 * dot's help and the caption, so these parts agree when built from the same facts.
 */
#include "UI/Pairing/PairingQRCardModel.h"

namespace lumetra {

using Availability = WebCameraQRPresenter::QRAvailability;

std::string_view PairingQRCardModel::rawValue(Mode mode) {
    return mode == Mode::native ? "native" : "web";
}

// Inverse of rawValue by exact, case-sensitive comparison: "web" gives Mode::web, while "Web" or
// an unknown string gives nullopt.
std::optional<PairingQRCardModel::Mode> PairingQRCardModel::modeFromRawValue(std::string_view raw) {
    for (const Mode mode : allModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

std::string_view PairingQRCardModel::title(Mode mode) {
    return mode == Mode::native ? "Native" : "Web";
}

std::string_view PairingQRCardModel::help(Mode mode) {
    return mode == Mode::native
               ? "Native: the LUMETRA Camera app (Android) for your own stage devices."
               : "Web: any phone, scan with the camera. No app to install.";
}

std::string PairingQRCardModel::webCameraAddress(const PairingFacts& facts) {
    const bool https = facts.hasServer && facts.serverHasIdentity;
    return std::string(https ? "https" : "http") + "://" + facts.lanIP + ":" +
           std::to_string(facts.port) + "/";
}

std::string PairingQRCardModel::webCameraURL(const PairingFacts& facts) {
    std::string url = webCameraAddress(facts);
    if (!facts.webJoinSecret.empty()) {
        // Browsers keep the part after "#" out of the HTTP request, so the secret is not in the
        // requested path. The caption uses webCameraAddress and therefore shows the address
        // without it.
        url += "#j=" + facts.webJoinSecret;
    }
    return url;
}

Availability PairingQRCardModel::qrAvailability(const PairingFacts& facts) {
    if (!facts.hasNetwork) {
        return {Availability::Kind::noNetwork, {}};
    }
    // A TLS failure takes precedence over a start failure. Both are tested before the waiting
    // case, since a server that failed to start would otherwise look as if it were still coming
    // up.
    if (const auto& reason = facts.tlsFailure ? facts.tlsFailure : facts.startFailureReason) {
        return {Availability::Kind::unavailable, *reason};
    }
    // The listener is up but has no identity, and plain HTTP is not allowed, so waiting longer for
    // the listener would not make the code usable.
    if (facts.hasServer && facts.listenerReady && !facts.serverHasIdentity &&
        !facts.allowsPlainHTTP) {
        return {Availability::Kind::unavailable, "TLS identity unavailable"};
    }
    if (!facts.hasServer || !facts.listenerReady) {
        return {Availability::Kind::waiting, {}};
    }
    return {Availability::Kind::ready, {}};
}

std::string PairingQRCardModel::statusLabel(const PairingFacts& facts) {
    return WebCameraQRPresenter::statusLabel(
        facts.isRunning, facts.hasServer && facts.serverHasIdentity, facts.tlsFailure);
}

PairingQRCardModel::DotTone PairingQRCardModel::dotTone(const PairingFacts& facts) {
    // Tested first, so a TLS failure shows as danger even while the server is running.
    if (facts.tlsFailure) {
        return DotTone::danger;
    }
    return facts.isRunning ? DotTone::live : DotTone::faint;
}

std::string PairingQRCardModel::dotHelp(const PairingFacts& facts) {
    std::string help = statusLabel(facts);
    if (facts.certificateFingerprint) {
        help += "\nCertificate SHA-256: " + *facts.certificateFingerprint;
    }
    return help;
}

PairingQRCardModel::Tile PairingQRCardModel::tile(const PairingFacts& facts, Mode mode,
                                                  bool hasImage) {
    if (!facts.hasNetwork) {
        return {Tile::Kind::message, "No network",
                "No usable Wi-Fi or Ethernet connection. Connect this computer to the phones' "
                "network."};
    }
    const auto availability = qrAvailability(facts);
    // A TLS failure replaces the tile in both modes, but a start failure or a missing identity
    // does so only in web mode. With just a start failure, native mode still goes on to its own
    // code.
    if (facts.tlsFailure ||
        (mode == Mode::web && availability.kind == Availability::Kind::unavailable)) {
        return {Tile::Kind::message, "Web camera unavailable",
                facts.tlsFailure ? WebCameraQRPresenter::statusLabel(false, false, facts.tlsFailure)
                                 : "Web camera server is off"};
    }
    // Waiting wins over hasImage, so a web image that already exists is not shown until the
    // listener is ready.
    if (mode == Mode::web && availability.kind == Availability::Kind::waiting) {
        return {Tile::Kind::progress, {}, {}};
    }
    return {hasImage ? Tile::Kind::image : Tile::Kind::progress, {}, {}};
}

PairingQRCardModel::Caption PairingQRCardModel::caption(const PairingFacts& facts) {
    Caption caption;
    caption.address = webCameraAddress(facts);
    caption.promptHelp =
        "The camera page uses this computer's self-signed certificate (browsers require HTTPS "
        "for camera access). A phone shows a security warning the first time it opens this "
        "page, and again after this computer's network address changes (another venue or "
        "router) or the phone's browser data is cleared. Tap Advanced, then Proceed/Visit.";
    // The full fingerprint goes into both help texts for comparison, and the visible line gets
    // only the short form. Without a fingerprint, certificate stays nullopt and its help stays
    // empty.
    if (facts.certificateFingerprint) {
        const auto& full = *facts.certificateFingerprint;
        caption.promptHelp += "\nCertificate SHA-256: " + full;
        caption.certificate = "cert " + WebCameraQRPresenter::shortFingerprint(full);
        caption.certificateHelp =
            "Self-signed certificate SHA-256 \u2014 compare with the browser's certificate "
            "details.\n" +
            full;
    }
    return caption;
}

std::optional<OperatorStatusChip> PairingQRCardModel::reachabilityChip(const PairingFacts& facts) {
    if (facts.reachability.kind != PairingReachability::Kind::noContact) {
        return std::nullopt;
    }
    OperatorStatusChips::Inputs inputs;
    // Only the reachability is filled in and the other inputs keep their defaults, so the chip's
    // wording comes from the shared operator chips without the rest of the operator state.
    inputs.reachability = facts.reachability;
    auto chips = OperatorStatusChips::chips(inputs);
    // front() on an empty list is undefined, so the case of no chip has to return first.
    if (chips.empty()) {
        return std::nullopt;
    }
    return chips.front();
}

}  // namespace lumetra
